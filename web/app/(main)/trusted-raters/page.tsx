import { Unavailable } from '@/components/Unavailable';

export default function TrustedRatersPage() {
  return (
    <Unavailable title="Valoradores de confianza">
      Consultar las valoraciones que tus usuarios de confianza de Discogs dieron a una edición todavía no está en esta
      versión del programa.
    </Unavailable>
  );
}
