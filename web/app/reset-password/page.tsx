import Link from 'next/link';

export default function ResetPasswordPage() {
  return (
    <main className="splash narrow">
      <img src="/logo.png" alt="" width={72} height={72} />
      <h1>Restablecer la contraseña</h1>
      <div className="alert alert-info" role="status">
        Las contraseñas pertenecen a las cuentas del servicio de cuentas alojado de Tovenal, que no forma parte de este
        programa: restablecerla se hace en ese servicio. Los perfiles locales de este programa no tienen contraseña.
      </div>
      <p>
        <Link href="/login/">Volver a los perfiles</Link>
      </p>
    </main>
  );
}
