import { Unavailable } from '@/components/Unavailable';

export default function ChatPage() {
  return (
    <Unavailable title="Chat">
      El chat necesita una cuenta iniciada en el servicio de cuentas alojado de Tovenal y el servidor del producto,
      que guarda y reparte los mensajes. Ninguno de los dos forma parte de este programa, así que aquí no hay chat.
    </Unavailable>
  );
}
