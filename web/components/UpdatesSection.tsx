'use client';

import { useRef, useState } from 'react';
import { ErrorBox, Notice } from '@/components/Alert';
import { escapeCloses, useFocusAfter } from '@/lib/focus';
import { invoke } from '@/lib/host';
import { failure, type Failure } from '@/lib/texts';

// The reply of check_app_update.
export interface UpdateCheckResult {
  configured: boolean;
  available: boolean;
  required: boolean;
  currentVersion: string;
  version: string | null;
  minimumVersion: string | null;
  notes: string | null;
  pubDate: string | null;
  downloadUrl: string | null;
  target: string | null;
  manifestUrl: string | null;
  diagnostic: string | null;
  message: string | null;
}

// Settings' "Updates" section: check, what is on offer, and installation after a confirmation.
export function UpdatesSection() {
  const [result, setResult] = useState<UpdateCheckResult | null>(null);
  const [error, setError] = useState<Failure | null>(null);
  const [busy, setBusy] = useState<'check' | 'install' | null>(null);
  const [confirming, setConfirming] = useState(false);
  const focusAfter = useFocusAfter();
  const checkButton = useRef<HTMLButtonElement>(null);
  const installButton = useRef<HTMLButtonElement>(null);
  const yesButton = useRef<HTMLButtonElement>(null);
  // Back on the button that opened the confirmation, else on the check once the offer is gone.
  const backToOpener = () => focusAfter(() => installButton.current ?? checkButton.current);

  function ask() {
    setConfirming(true);
    focusAfter(() => yesButton.current);
  }

  function keep() {
    setConfirming(false);
    backToOpener();
  }

  async function check() {
    focusAfter(() => checkButton.current);
    setBusy('check');
    setError(null);
    setConfirming(false);
    try {
      setResult(await invoke<UpdateCheckResult>('check_app_update'));
    } catch (err) {
      setResult(null);
      setError(failure('No se pudo comprobar si hay actualizaciones.', err));
    } finally {
      setBusy(null);
    }
  }

  async function install() {
    setBusy('install');
    setError(null);
    try {
      // On success the program closes to let the installer run; a reply means it did not.
      await invoke('install_app_update');
    } catch (err) {
      setError(failure('No se pudo instalar la actualización.', err));
    } finally {
      setBusy(null);
      setConfirming(false);
      backToOpener();
    }
  }

  return (
    <section className="card" aria-labelledby="updates-h">
      <h2 id="updates-h">Actualizaciones</h2>
      <p className="muted">
        Busca una versión nueva del programa. Solo se instala un instalador firmado con la clave de Tovenal.
      </p>
      <ErrorBox message={error} onClose={() => setError(null)} />
      {result && (
        <div data-testid="update-result">
          <Notice tone={result.available ? 'ok' : 'info'}>
            <span data-testid="update-message">{result.message}</span>
          </Notice>
          <p>
            Versión instalada: <span className="mono">{result.currentVersion}</span>
            {result.version && (
              <>
                {' '}
                · Versión nueva: <span className="mono" data-testid="update-version">{result.version}</span>
              </>
            )}
            {result.required && (
              <>
                {' '}
                · <strong data-testid="update-required">Obligatoria</strong>
              </>
            )}
          </p>
          {result.notes && <p style={{ whiteSpace: 'pre-wrap' }} data-testid="update-notes">{result.notes}</p>}
          {result.diagnostic && <p className="muted">{result.diagnostic}</p>}
        </div>
      )}
      <div className="inline-form">
        <button type="button" disabled={busy !== null} onClick={() => void check()} ref={checkButton}>
          {busy === 'check' ? 'Buscando…' : 'Buscar actualizaciones'}
        </button>
        {result?.available && !confirming && (
          <button type="button" disabled={busy !== null} onClick={ask} ref={installButton}>
            Instalar actualización
          </button>
        )}
      </div>
      {result?.available && confirming && (
        <div role="group" aria-label="Confirmar instalación" className="inline-form" onKeyDown={escapeCloses(keep)}>
          <span>
            El programa se cerrará para instalar la versión {result.version ?? 'nueva'}. ¿Continuar?
          </span>
          <button type="button" className="danger" disabled={busy !== null} onClick={() => void install()} ref={yesButton}>
            {busy === 'install' ? 'Instalando…' : 'Sí, instalar'}
          </button>
          <button type="button" disabled={busy !== null} onClick={keep}>
            No
          </button>
        </div>
      )}
    </section>
  );
}
