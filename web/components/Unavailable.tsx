import Link from 'next/link';
import type { ReactNode } from 'react';

// A section whose work lies outside this program: it says plainly what it would need.
export function Unavailable({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="page">
      <h1>{title}</h1>
      <div className="alert alert-info" role="status">
        {children}
      </div>
      <p>
        Mientras tanto puedes <Link href="/search/">buscar en el catálogo local o en la API de Discogs</Link> o revisar tus{' '}
        <Link href="/favorites/">búsquedas guardadas</Link>.
      </p>
    </section>
  );
}
