'use client';

import { useRef, useState, type FormEvent } from 'react';
import { ErrorBox, Notice } from '@/components/Alert';
import { useFocusAfter } from '@/lib/focus';
import { maskToken } from '@/lib/mask';
import { saveCatalogAddress, setSessionToken, useCatalogAddress, useSessionToken } from '@/lib/remoteSession';

// The catalogue service of the remote hybrid search: its address (kept for this profile) and
// the session token, which lives only in memory while the window is open.
export function RemoteCatalogSettings({ userId }: { userId: string }) {
  const address = useCatalogAddress(userId);
  const token = useSessionToken();
  const [addressDraft, setAddressDraft] = useState<string | null>(null);
  const [tokenDraft, setTokenDraft] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  // The address's own outcome, beside its field: a refusal with its reason, or that it was saved.
  const [addressError, setAddressError] = useState<string | null>(null);
  const [addressSaved, setAddressSaved] = useState(false);
  const focusAfter = useFocusAfter();
  const tokenField = useRef<HTMLInputElement>(null);

  function saveAddress(e: FormEvent) {
    e.preventDefault();
    setAddressSaved(false);
    setAddressError(null);
    try {
      saveCatalogAddress(userId, addressDraft ?? address);
      setAddressDraft(null);
      setAddressSaved(true);
    } catch (err) {
      setAddressError(err instanceof Error ? err.message : String(err));
    }
  }

  function saveToken(e: FormEvent) {
    e.preventDefault();
    setError(null);
    setNotice(null);
    if (!tokenDraft.trim()) {
      setError('Escribe un token antes de guardarlo.');
      return;
    }
    setSessionToken(tokenDraft);
    setTokenDraft('');
    setNotice('Token de sesión listo para esta ventana.');
  }

  // Olvidar is disabled once the token is gone: the focus goes to the field for a new one.
  function forget() {
    setSessionToken('');
    setNotice(null);
    focusAfter(() => tokenField.current);
  }

  return (
    <section className="card" aria-labelledby="remote-h">
      <h2 id="remote-h">Catálogo remoto</h2>
      <p className="muted">
        La búsqueda híbrida remota pide candidatos al servicio de catálogo con tu token de sesión y los completa con tu
        token de Discogs. La dirección se guarda para este perfil; el token de sesión solo se guarda en memoria mientras
        la ventana siga abierta.
      </p>
      <ErrorBox message={error} onClose={() => setError(null)} />
      {notice && <Notice tone="ok">{notice}</Notice>}
      <form onSubmit={saveAddress} className="inline-form" noValidate>
        <label htmlFor="remote-address">Dirección del servicio</label>
        <input
          id="remote-address"
          type="url"
          spellCheck={false}
          placeholder="https://…"
          value={addressDraft ?? address}
          aria-invalid={addressError ? true : undefined}
          aria-describedby={addressError ? 'remote-address-err' : undefined}
          onChange={(e) => {
            setAddressDraft(e.target.value);
            setAddressError(null);
            setAddressSaved(false);
          }}
        />
        <button type="submit">Guardar dirección</button>
        {addressError && (
          <small className="field-error" id="remote-address-err" role="alert">
            {addressError}
          </small>
        )}
      </form>
      {addressSaved && <Notice tone="ok">Dirección guardada.</Notice>}
      <p data-testid="session-status">
        {token ? (
          <>
            Token de sesión: <span className="mono">{maskToken(token)}</span>
          </>
        ) : (
          'No hay token de sesión en esta ventana.'
        )}
      </p>
      <form onSubmit={saveToken} className="inline-form">
        <label htmlFor="session-token">Token de sesión</label>
        <input
          id="session-token"
          ref={tokenField}
          type="password"
          autoComplete="off"
          spellCheck={false}
          value={tokenDraft}
          placeholder="Pega aquí el token de sesión"
          onChange={(e) => setTokenDraft(e.target.value)}
        />
        <button type="submit">Usar token</button>
        <button type="button" className="danger" disabled={!token} onClick={forget}>
          Olvidar
        </button>
      </form>
    </section>
  );
}
