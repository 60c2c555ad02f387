import { Unavailable } from '@/components/Unavailable';

export default function ReferralPage() {
  return (
    <Unavailable title="Invitaciones">
      Los enlaces de invitación y sus recompensas los lleva el servidor del producto, ligado a una cuenta del servicio
      de cuentas alojado. Este programa no habla con ninguno de los dos, así que no puede generar ni canjear
      invitaciones.
    </Unavailable>
  );
}
