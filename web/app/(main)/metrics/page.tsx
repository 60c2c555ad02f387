import { Unavailable } from '@/components/Unavailable';

export default function MetricsPage() {
  return (
    <Unavailable title="Métricas">
      Las métricas de uso de tu cuenta las calcula y guarda el servidor del producto para una cuenta iniciada en el
      servicio de cuentas alojado. Sin ese servidor y esa cuenta, que quedan fuera de este programa, no hay métricas
      que mostrar.
    </Unavailable>
  );
}
