'use client';

import Link from 'next/link';
import { useRouter } from 'next/navigation';
import { useEffect } from 'react';
import { useActiveProfile } from '@/lib/profile';

// The start page: on to the search with a profile, to the profile choice without one.
export default function Home() {
  const profile = useActiveProfile();
  const router = useRouter();
  useEffect(() => {
    if (profile === undefined) return;
    router.replace(profile ? '/search/' : '/login/');
  }, [profile, router]);
  return (
    <main className="splash">
      <img src="/logo.png" alt="Tovenal" width={128} height={128} />
      <h1>Tovenal</h1>
      <p>
        <Link href="/search/">Ir a la búsqueda</Link> · <Link href="/login/">Elegir perfil</Link>
      </p>
    </main>
  );
}
