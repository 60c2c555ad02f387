'use client';

import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Announce, ErrorBox, FailureText, Notice } from '@/components/Alert';
import { NeedProfile } from '@/components/NeedProfile';
import { nearestItem, useFocusAfter } from '@/lib/focus';
import { invoke } from '@/lib/host';
import type { Profile } from '@/lib/profile';
import { failure, listChangeText, type Failure } from '@/lib/texts';
import { addRaters, loadTrustedRaters, parseReleaseId, readRaterReplies, saveTrustedRaters, type RaterReplies } from '@/lib/trustedRaters';

interface Lookup extends RaterReplies {
  releaseId: number;
  asked: string[];
}

// Who could not be asked, and why: one reason when they share it.
function unaskedFailure(failed: Map<string, string>): Failure {
  const names = [...failed.keys()];
  const reasons = [...new Set(failed.values())];
  return {
    lead:
      names.length === 1
        ? `No se pudo preguntar a Discogs por la valoración de ${names[0]}.`
        : `No se pudo preguntar a Discogs por la valoración de ${names.length} usuarios: ${names.join(', ')}.`,
    detail: reasons.length === 1 ? reasons[0] : names.map((n) => `${n}: ${failed.get(n)}`).join('; '),
  };
}

function TrustedRaters({ profile }: { profile: Profile }) {
  const [raters, setRaters] = useState<string[]>([]);
  const [draft, setDraft] = useState('');
  const [listError, setListError] = useState<Failure | string | null>(null);
  const [nameError, setNameError] = useState<string | null>(null);
  const [listNote, setListNote] = useState('');
  const [releaseText, setReleaseText] = useState('');
  const [lookup, setLookup] = useState<Lookup | null>(null);
  const [lookupError, setLookupError] = useState<Failure | string | null>(null);
  const [busy, setBusy] = useState(false);
  const focusAfter = useFocusAfter();
  const nameField = useRef<HTMLInputElement>(null);
  const consultButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    setRaters(loadTrustedRaters(profile.id));
    setLookup(null);
  }, [profile.id]);

  // A row of the search page sends its release here as ?release=ID.
  useEffect(() => {
    const r = new URLSearchParams(window.location.search).get('release');
    if (r && parseReleaseId(r) !== null) setReleaseText(r);
  }, []);

  function change(next: string[]) {
    try {
      saveTrustedRaters(profile.id, next);
      setListNote(listChangeText(raters, next, 'tus usuarios de confianza'));
      setRaters(next);
    } catch (err) {
      setListError(failure('No se pudo guardar la lista.', err));
    }
  }

  function add(e: FormEvent) {
    e.preventDefault();
    setListError(null);
    const added = addRaters(raters, draft);
    if (added.values.length > raters.length) change(added.values);
    setDraft(added.left);
    setNameError(added.problem);
  }

  async function consult(e: FormEvent) {
    e.preventDefault();
    setLookupError(null);
    const releaseId = parseReleaseId(releaseText);
    if (releaseId === null) {
      setLookupError('Escribe el número de la edición de Discogs (solo cifras) o su dirección.');
      return;
    }
    if (raters.length === 0) {
      setLookupError('Añade primero al menos un usuario de confianza.');
      return;
    }
    const asked = [...raters];
    // Disabled while it asks: the focus comes back to it.
    focusAfter(() => consultButton.current);
    setBusy(true);
    setLookup(null);
    try {
      const reply = await invoke<unknown>('fetch_rater_ratings', { userId: profile.id, releaseId, usernames: asked });
      setLookup({ releaseId, asked, ...readRaterReplies(reply) });
    } catch (err) {
      setLookupError(failure(`No se pudieron consultar las valoraciones de la edición ${releaseId}.`, err));
    } finally {
      setBusy(false);
    }
  }

  // The rater that takes the removed one's place, else the one before it, else the name field.
  function remove(at: number) {
    change(raters.filter((_, i) => i !== at));
    focusAfter(() => nearestItem(document.querySelectorAll<HTMLElement>('[data-testid=raters] button'), at) ?? nameField.current);
  }

  const byName = new Map((lookup?.ratings ?? []).map((r) => [r.username, r.rating]));
  const average =
    lookup && lookup.ratings.length ? lookup.ratings.reduce((s, r) => s + r.rating, 0) / lookup.ratings.length : null;
  // Only the raters that answered can be said to have rated or not.
  const answered = lookup ? lookup.asked.filter((n) => !lookup.failed.has(n)).length : 0;
  const someFailed = (lookup?.failed.size ?? 0) > 0;

  return (
    <section className="page">
      <h1>Valoradores de confianza</h1>
      <p className="muted">
        Las valoraciones que los usuarios de Discogs en los que confías dieron a una edición. La lista es de este perfil.
      </p>

      <section className="card" aria-labelledby="raters-h">
        <h2 id="raters-h">Tus usuarios de confianza</h2>
        <form className="inline-form" onSubmit={add}>
          <label htmlFor="rater-name">Usuario de Discogs</label>
          <input
            id="rater-name"
            ref={nameField}
            value={draft}
            placeholder="luis, marta…"
            aria-invalid={nameError ? true : undefined}
            aria-describedby={nameError ? 'rater-name-err' : undefined}
            onChange={(e) => {
              setDraft(e.target.value);
              setNameError(null);
            }}
            autoComplete="off"
          />
          <button type="submit">Añadir</button>
          {nameError && (
            <small className="field-error" id="rater-name-err" role="alert">
              {nameError}
            </small>
          )}
        </form>
        <ErrorBox message={listError} onClose={() => setListError(null)} />
        <Announce text={listNote} />
        {raters.length === 0 ? (
          <p className="muted" data-testid="raters-empty">
            Todavía no hay usuarios de confianza en este perfil.
          </p>
        ) : (
          <ul className="tags" data-testid="raters">
            {raters.map((n, i) => (
              <li className="tag" key={n}>
                <span>{n}</span>{' '}
                <button
                  type="button"
                  className="link-button"
                  aria-label={`Quitar ${n}`}
                  onClick={() => remove(i)}
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>

      <section className="card" aria-labelledby="lookup-h">
        <h2 id="lookup-h">Valoraciones de una edición</h2>
        <form className="inline-form" onSubmit={(e) => void consult(e)}>
          <label htmlFor="release-id">Edición de Discogs</label>
          <input
            id="release-id"
            inputMode="numeric"
            placeholder="Número o dirección de la edición"
            value={releaseText}
            onChange={(e) => setReleaseText(e.target.value)}
            autoComplete="off"
          />
          <button type="submit" disabled={busy} ref={consultButton}>
            {busy ? 'Consultando…' : 'Consultar'}
          </button>
        </form>
        {busy && (
          <p className="progress" role="status">
            <span className="spinner" aria-hidden="true" />
            Preguntando a Discogs por {raters.length} {raters.length === 1 ? 'usuario' : 'usuarios'}…
          </p>
        )}
        <ErrorBox message={lookupError} onClose={() => setLookupError(null)} />
        {lookup && (
          <div data-testid="rater-results">
            {answered > 0 && (
              <Notice tone="ok">
                Edición {lookup.releaseId}: {lookup.ratings.length} de {answered}{' '}
                {someFailed
                  ? answered === 1
                    ? 'usuario que respondió la valoró'
                    : 'usuarios que respondieron la valoraron'
                  : answered === 1
                    ? 'usuario la valoró'
                    : 'usuarios la valoraron'}
                {average !== null ? `; media ${average.toLocaleString('es-ES', { maximumFractionDigits: 2 })}` : ''}.
              </Notice>
            )}
            {someFailed && <ErrorBox message={unaskedFailure(lookup.failed)} />}
            <table className="plain-table">
              <thead>
                <tr>
                  <th>Usuario</th>
                  <th>Valoración</th>
                </tr>
              </thead>
              <tbody>
                {lookup.asked.map((n) => (
                  <tr key={n} data-testid="rater-row">
                    <td>{n}</td>
                    <td>
                      {lookup.failed.has(n) ? (
                        <span className="field-error" data-testid="rater-failed">
                          <FailureText failure={{ lead: 'No se pudo consultar.', detail: lookup.failed.get(n) ?? '' }} />
                        </span>
                      ) : byName.has(n) ? (
                        `${byName.get(n)} / 5`
                      ) : (
                        'Sin valoración'
                      )}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </section>
    </section>
  );
}

export default function TrustedRatersPage() {
  return <NeedProfile>{(p) => <TrustedRaters profile={p} />}</NeedProfile>;
}
