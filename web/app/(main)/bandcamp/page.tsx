import { Unavailable } from '@/components/Unavailable';

export default function BandcampPage() {
  return (
    <Unavailable title="Bandcamp">
      La búsqueda en Bandcamp por etiquetas todavía no está en esta versión del programa. Las búsquedas de Bandcamp que
      ya estén guardadas se pueden ver en «Guardadas».
    </Unavailable>
  );
}
