import { Unavailable } from '@/components/Unavailable';

export default function ListenedPage() {
  return (
    <Unavailable title="Escuchados">
      La lista de ediciones que ya escuchaste se guarda en la base de datos del servicio alojado, ligada a tu cuenta.
      Este programa no tiene acceso a esa base de datos, así que la lista no está disponible aquí.
    </Unavailable>
  );
}
