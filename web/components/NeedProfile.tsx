'use client';

import Link from 'next/link';
import type { ReactNode } from 'react';
import { useActiveProfile, type Profile } from '@/lib/profile';

// Renders its children with the active profile, or says how to get one.
export function NeedProfile({ children }: { children: (profile: Profile) => ReactNode }) {
  const profile = useActiveProfile();
  if (profile === undefined) return <p className="muted">Cargando…</p>;
  if (profile === null) {
    return (
      <div className="alert alert-info" role="status">
        Esta sección trabaja con un perfil local. <Link href="/login/">Elige o crea un perfil</Link> para seguir.
      </div>
    );
  }
  return <>{children(profile)}</>;
}
