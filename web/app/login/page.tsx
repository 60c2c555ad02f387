'use client';

import Link from 'next/link';
import { useRouter } from 'next/navigation';
import { useRef, useState, type FormEvent } from 'react';
import { Announce, ErrorBox } from '@/components/Alert';
import { escapeCloses, nearestItem, rowButton, useFocusAfter } from '@/lib/focus';
import { errorText } from '@/lib/host';
import { chooseProfile, createProfile, removeProfile, signOut, useActiveProfile, useProfiles } from '@/lib/profile';

export default function LoginPage() {
  const profiles = useProfiles();
  const active = useActiveProfile();
  const router = useRouter();
  const [name, setName] = useState('');
  const [error, setError] = useState<string | null>(null);
  // Why the name was refused, shown beside its field until the field changes.
  const [refusal, setRefusal] = useState<string | null>(null);
  const [confirmRemove, setConfirmRemove] = useState<string | null>(null);
  // What the last action changed in the list, said once.
  const [note, setNote] = useState('');
  const focusAfter = useFocusAfter();
  const nameField = useRef<HTMLInputElement>(null);
  const button = (id: string, which: string) => () => rowButton('.profile-list li', id, which);
  const useButton = (id: string) => () => rowButton('.profile-list li', id, 'use-profile');

  function askRemove(id: string) {
    setConfirmRemove(id);
    focusAfter(button(id, 'Confirmar'));
  }

  function keep(id: string) {
    setConfirmRemove(null);
    focusAfter(button(id, 'Quitar'));
  }

  function stopUsing(id: string, name: string) {
    signOut();
    setNote(`Ya no se usa el perfil «${name}».`);
    // The button goes with the profile in use: the focus goes to that profile's "Usar".
    focusAfter(useButton(id));
  }

  function go() {
    router.push('/search/');
  }

  function create(e: FormEvent) {
    e.preventDefault();
    try {
      createProfile(name);
      setName('');
      setRefusal(null);
      go();
    } catch (err) {
      setRefusal(errorText(err));
    }
  }

  function use(id: string) {
    try {
      chooseProfile(id);
      setError(null);
      go();
    } catch (err) {
      setError(errorText(err));
    }
  }

  function remove(id: string) {
    try {
      const at = profiles.findIndex((p) => p.id === id);
      const gone = profiles[at];
      removeProfile(id);
      setNote(`Se quitó el perfil «${gone?.name ?? id}» de la lista.`);
      // The profile that takes the removed one's place, else the one before it, else the new name.
      focusAfter(() => nearestItem(document.querySelectorAll<HTMLElement>('.profile-list .use-profile'), at) ?? nameField.current);
      setConfirmRemove(null);
      setError(null);
    } catch (err) {
      setError(errorText(err));
    }
  }

  return (
    <main className="splash narrow">
      <img src="/logo.png" alt="" width={72} height={72} />
      <h1>Perfil local</h1>
      <p className="muted">
        Cada perfil guarda su propio token de Discogs y sus búsquedas guardadas en este equipo. El inicio de sesión con
        una cuenta del servicio alojado de Tovenal no forma parte de este programa.
      </p>
      <ErrorBox message={error} onClose={() => setError(null)} />
      <Announce text={note} />

      {profiles.length > 0 && (
        <section aria-labelledby="profiles-h" className="card">
          <h2 id="profiles-h">Elige un perfil</h2>
          <ul className="profile-list">
            {profiles.map((p) => (
              <li key={p.id} data-key={p.id}>
                <span className="profile-who">
                  <span className="profile-title">
                    <strong>
                      <bdi className="cut-name" title={p.name}>
                        {p.name}
                      </bdi>
                    </strong>
                    {active?.id === p.id && <em className="muted"> (en uso)</em>}
                  </span>
                  <small className="muted mono">{p.id}</small>
                </span>
                <span className="actions">
                  <button type="button" className="use-profile" title={`Usar «${p.name}»`} onClick={() => use(p.id)}>
                    Usar «<bdi className="cut-name">{p.name}</bdi>»
                  </button>
                  {confirmRemove === p.id ? (
                    <span role="group" aria-label={`Confirmar quitar «${p.name}»`} className="actions" onKeyDown={escapeCloses(() => keep(p.id))}>
                      <button type="button" className="danger" onClick={() => remove(p.id)}>
                        Confirmar
                      </button>
                      <button type="button" onClick={() => keep(p.id)}>
                        No
                      </button>
                    </span>
                  ) : (
                    <button type="button" className="secondary" onClick={() => askRemove(p.id)}>
                      Quitar
                    </button>
                  )}
                </span>
              </li>
            ))}
          </ul>
          {confirmRemove && (
            <p className="hint">
              Quitar un perfil lo saca de esta lista; su token y sus búsquedas guardadas siguen en el equipo. Borra antes el
              token en Ajustes si ya no lo quieres guardado.
            </p>
          )}
          {active && (
            <p>
              <button type="button" className="link-button" title={`Dejar de usar «${active.name}»`} onClick={() => stopUsing(active.id, active.name)}>
                Dejar de usar «<bdi className="cut-name">{active.name}</bdi>»
              </button>
            </p>
          )}
        </section>
      )}

      <section aria-labelledby="new-h" className="card">
        <h2 id="new-h">Crear un perfil</h2>
        <form onSubmit={create} className="inline-form">
          <label htmlFor="profile-name">Nombre</label>
          <input
            id="profile-name"
            ref={nameField}
            type="text"
            value={name}
            aria-invalid={refusal ? true : undefined}
            aria-describedby={refusal ? 'profile-name-err' : undefined}
            onChange={(e) => {
              setName(e.target.value);
              setRefusal(null);
            }}
          />
          <button type="submit" disabled={name.trim() === ''}>
            Crear y usar
          </button>
          {refusal && (
            <small className="field-error form-summary" id="profile-name-err" role="alert">
              {refusal}
            </small>
          )}
        </form>
      </section>
      <p className="muted">
        <Link href="/reset-password/">¿Olvidaste la contraseña de tu cuenta?</Link>
      </p>
    </main>
  );
}
