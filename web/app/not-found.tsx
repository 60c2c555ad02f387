import Link from 'next/link';

export default function NotFound() {
  return (
    <main className="splash">
      <img src="/logo.png" alt="" width={96} height={96} />
      <h1>Página no encontrada</h1>
      <p>Esta dirección no corresponde a ninguna sección de Tovenal.</p>
      <p>
        <Link href="/search/">Ir a la búsqueda</Link> · <Link href="/">Inicio</Link>
      </p>
    </main>
  );
}
