'use client';

export default function MainError({ error, reset }: { error: Error & { digest?: string }; reset: () => void }) {
  return (
    <section className="page">
      <h1>Algo falló en esta sección</h1>
      <div className="alert alert-error" role="alert">
        {error.message || 'Error desconocido'}
      </div>
      <button type="button" onClick={reset}>
        Reintentar
      </button>
    </section>
  );
}
