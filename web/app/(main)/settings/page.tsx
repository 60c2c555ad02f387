'use client';

import Link from 'next/link';
import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import { ErrorBox, Notice } from '@/components/Alert';
import { NeedProfile } from '@/components/NeedProfile';
import { RemoteCatalogSettings } from '@/components/RemoteCatalogSettings';
import { UpdatesSection } from '@/components/UpdatesSection';
import { useFocusAfter } from '@/lib/focus';
import { invoke } from '@/lib/host';
import { maskDsn, maskToken } from '@/lib/mask';
import type { Profile } from '@/lib/profile';
import { failure, type Failure } from '@/lib/texts';

type Loaded = { state: 'loading' } | { state: 'ready'; masked: string } | { state: 'failed' };

// A pasted token often brings a line break or a second word along; the field would turn it
// into a blank and Discogs would refuse the token only at the first search.
function tokenProblem(value: string): string | null {
  return /[\s\p{Cc}]/u.test(value.trim())
    ? 'El token no puede contener espacios, saltos de línea ni caracteres de control. Pega solo el token.'
    : null;
}

// One stored secret: shows only its masked form, saves a new one, deletes it.
function SecretSection(props: {
  id: string;
  title: string;
  // What is kept, as the failures name it ("el token de Discogs").
  what: string;
  description: string;
  inputLabel: string;
  placeholder: string;
  load: () => Promise<string>;
  save: (value: string) => Promise<unknown>;
  remove: () => Promise<unknown>;
  mask: (value: string) => string;
  emptyText: string;
  problem?: (value: string) => string | null;
}) {
  const { load, mask } = props;
  const [loaded, setLoaded] = useState<Loaded>({ state: 'loading' });
  const [draft, setDraft] = useState('');
  const [error, setError] = useState<Failure | string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const { what } = props;
  const focusAfter = useFocusAfter();
  const field = useRef<HTMLInputElement>(null);
  const saveButton = useRef<HTMLButtonElement>(null);

  const refresh = useCallback(async () => {
    try {
      const v = await load();
      setLoaded({ state: 'ready', masked: v.trim() ? mask(v) : '' });
    } catch (err) {
      setLoaded({ state: 'failed' });
      setError(failure(`No se pudo leer ${what}.`, err));
    }
  }, [load, mask, what]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // The buttons are disabled while they work: the focus comes back to the one pressed, or to
  // the field once Borrar has nothing left to delete.
  async function run(action: () => Promise<unknown>, done: string, failed: string, pressed: HTMLElement | null) {
    focusAfter(() => {
      if (saveButton.current?.disabled) return null; // still working
      return pressed && !(pressed as HTMLButtonElement).disabled ? pressed : field.current;
    });
    setBusy(true);
    setError(null);
    setNotice(null);
    try {
      await action();
      setNotice(done);
      setDraft('');
      await refresh();
    } catch (err) {
      setError(failure(failed, err));
    } finally {
      setBusy(false);
    }
  }

  function submit(e: FormEvent) {
    e.preventDefault();
    if (!draft.trim()) {
      setError('Escribe un valor antes de guardar.');
      return;
    }
    const problem = props.problem?.(draft);
    if (problem) {
      setNotice(null);
      setError(problem);
      return;
    }
    void run(
      () => props.save(draft),
      'Guardado.',
      `No se pudo guardar ${what}.`,
      document.activeElement === field.current ? field.current : saveButton.current,
    );
  }

  const inputId = `${props.id}-input`;
  return (
    <section className="card" aria-labelledby={`${props.id}-h`}>
      <h2 id={`${props.id}-h`}>{props.title}</h2>
      <p className="muted">{props.description}</p>
      <p data-testid={`${props.id}-status`}>
        {loaded.state === 'loading' && 'Leyendo…'}
        {loaded.state === 'failed' && 'No se pudo leer el valor guardado.'}
        {loaded.state === 'ready' &&
          (loaded.masked ? (
            <>
              Guardado: <span className="mono">{loaded.masked}</span>
            </>
          ) : (
            props.emptyText
          ))}
      </p>
      <ErrorBox message={error} onClose={() => setError(null)} />
      {notice && <Notice tone="ok">{notice}</Notice>}
      <form onSubmit={submit} className="inline-form">
        <label htmlFor={inputId}>{props.inputLabel}</label>
        <input
          id={inputId}
          ref={field}
          type="password"
          autoComplete="off"
          spellCheck={false}
          value={draft}
          placeholder={props.placeholder}
          onChange={(e) => setDraft(e.target.value)}
        />
        <button type="submit" disabled={busy} ref={saveButton}>
          Guardar
        </button>
        <button
          type="button"
          className="danger"
          disabled={busy || loaded.state !== 'ready' || !loaded.masked}
          onClick={(e) => void run(props.remove, 'Borrado.', `No se pudo borrar ${what}.`, e.currentTarget)}
        >
          Borrar
        </button>
      </form>
    </section>
  );
}

function DeviceSection() {
  const [id, setId] = useState<string | null>(null);
  const [error, setError] = useState<Failure | null>(null);
  useEffect(() => {
    invoke<string>('get_device_id')
      .then(setId)
      .catch((err) => setError(failure('No se pudo leer el identificador de este equipo.', err)));
  }, []);
  return (
    <section className="card" aria-labelledby="device-h">
      <h2 id="device-h">Este equipo</h2>
      <p className="muted">Identificador estable del dispositivo, creado la primera vez que se pide.</p>
      <ErrorBox message={error} />
      <p>
        Id del dispositivo: <span className="mono" data-testid="device-id">{id ?? (error ? '—' : 'Leyendo…')}</span>
      </p>
    </section>
  );
}

function Settings({ profile }: { profile: Profile }) {
  const userId = profile.id;
  const loadToken = useCallback(() => invoke<string>('load_discogs_token', { userId }), [userId]);
  const saveToken = useCallback((token: string) => invoke('save_discogs_token', { userId, token }), [userId]);
  const deleteToken = useCallback(() => invoke('delete_discogs_token', { userId }), [userId]);
  const loadDsn = useCallback(() => invoke<string>('load_catalog_dsn'), []);
  const saveDsn = useCallback((dsn: string) => invoke('save_catalog_dsn', { dsn }), []);
  const deleteDsn = useCallback(() => invoke('delete_catalog_dsn'), []);

  return (
    <>
      <section className="card" aria-labelledby="profile-h">
        <h2 id="profile-h">Perfil</h2>
        <p>
          <strong><bdi>{profile.name}</bdi></strong> · <span className="mono">{profile.id}</span> ·{' '}
          <Link href="/login/">cambiar de perfil</Link>
        </p>
      </section>
      <SecretSection
        key={`token-${userId}`}
        id="token"
        title="Token de Discogs"
        what="el token de Discogs"
        description="El personal access token de tu cuenta de Discogs, para las búsquedas en la API. Se guarda en el almacén de secretos del sistema, uno por perfil."
        inputLabel="Nuevo token"
        placeholder="Pega aquí el token"
        load={loadToken}
        save={saveToken}
        remove={deleteToken}
        mask={maskToken}
        emptyText="No hay token guardado para este perfil."
        problem={tokenProblem}
      />
      <SecretSection
        id="dsn"
        title="Catálogo local de Discogs (PostgreSQL)"
        what="la cadena de conexión del catálogo local"
        description="La cadena de conexión de PostgreSQL de tu copia del catálogo de Discogs, por ejemplo postgresql://usuario:contraseña@servidor:5432/discogs; los avisos del programa la llaman «discogs_catalog». Se guarda en el almacén de secretos del sistema; aquí nunca se muestra entera."
        inputLabel="Nueva cadena de conexión"
        placeholder="postgresql://…"
        load={loadDsn}
        save={saveDsn}
        remove={deleteDsn}
        mask={maskDsn}
        emptyText="No hay cadena de conexión guardada."
      />
      <RemoteCatalogSettings key={`remote-${userId}`} userId={userId} />
      <DeviceSection />
      <UpdatesSection />
    </>
  );
}

export default function SettingsPage() {
  return (
    <section className="page">
      <h1>Ajustes</h1>
      <NeedProfile>{(p) => <Settings profile={p} />}</NeedProfile>
    </section>
  );
}
