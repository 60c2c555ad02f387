'use client';

import Link from 'next/link';
import { usePathname } from 'next/navigation';
import { useActiveProfile } from '@/lib/profile';

export const NAV_LINKS = [
  { href: '/search/', label: 'Buscar' },
  { href: '/favorites/', label: 'Guardadas' },
  { href: '/sellers/', label: 'Vendedores' },
  { href: '/bandcamp/', label: 'Bandcamp' },
  { href: '/trusted-raters/', label: 'Valoradores' },
  { href: '/listened/', label: 'Escuchados' },
  { href: '/metrics/', label: 'Métricas' },
  { href: '/chat/', label: 'Chat' },
  { href: '/referral/', label: 'Invitaciones' },
  { href: '/settings/', label: 'Ajustes' },
] as const;

function same(a: string, b: string) {
  const norm = (p: string) => (p.endsWith('/') ? p : `${p}/`);
  return norm(a) === norm(b);
}

export function Nav() {
  const path = usePathname() ?? '';
  const profile = useActiveProfile();
  return (
    <header className="topbar">
      <Link href="/" className="brand">
        <img src="/logo.png" alt="" width={28} height={28} />
        <span>Tovenal</span>
      </Link>
      <nav aria-label="Secciones">
        <ul>
          {NAV_LINKS.map((l) => (
            <li key={l.href}>
              <Link href={l.href} aria-current={same(path, l.href) ? 'page' : undefined}>
                {l.label}
              </Link>
            </li>
          ))}
        </ul>
      </nav>
      <div className="profile-box">
        {profile ? (
          <>
            <span className="profile-name" title={`${profile.name} · Id: ${profile.id}`}>
              <span className="profile-label">Perfil: </span>
              <bdi>{profile.name}</bdi>
            </span>
            <Link href="/login/">Cambiar</Link>
          </>
        ) : profile === null ? (
          <Link href="/login/">Elegir perfil</Link>
        ) : null}
      </div>
    </header>
  );
}
