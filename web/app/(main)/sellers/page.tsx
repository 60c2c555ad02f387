import { Unavailable } from '@/components/Unavailable';

export default function SellersPage() {
  return (
    <Unavailable title="Vendedores">
      La búsqueda en el inventario de un vendedor de Discogs y la verificación de sus ediciones guardadas todavía no
      están en esta versión del programa: sus órdenes del programa no existen aún.
    </Unavailable>
  );
}
