'use client';

import { useEffect, useRef, useState, type FormEvent } from 'react';
import { ErrorBox, Notice } from '@/components/Alert';
import { NeedProfile } from '@/components/NeedProfile';
import { nearestItem, useFocusAfter } from '@/lib/focus';
import { errorText, invoke } from '@/lib/host';
import type { Profile } from '@/lib/profile';
import { addRater, loadTrustedRaters, parseReleaseId, saveTrustedRaters } from '@/lib/trustedRaters';

interface RaterRating {
  username: string;
  rating: number;
}

interface Lookup {
  releaseId: number;
  asked: string[];
  ratings: RaterRating[];
}

function TrustedRaters({ profile }: { profile: Profile }) {
  const [raters, setRaters] = useState<string[]>([]);
  const [draft, setDraft] = useState('');
  const [listError, setListError] = useState<string | null>(null);
  const [releaseText, setReleaseText] = useState('');
  const [lookup, setLookup] = useState<Lookup | null>(null);
  const [lookupError, setLookupError] = useState<string | null>(null);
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
      setRaters(next);
    } catch (err) {
      setListError(`No se pudo guardar la lista: ${errorText(err)}`);
    }
  }

  function add(e: FormEvent) {
    e.preventDefault();
    setListError(null);
    try {
      change(addRater(raters, draft));
      setDraft('');
    } catch (err) {
      setListError(errorText(err));
    }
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
      const ratings = await invoke<RaterRating[]>('fetch_rater_ratings', { userId: profile.id, releaseId, usernames: asked });
      setLookup({ releaseId, asked, ratings: Array.isArray(ratings) ? ratings : [] });
    } catch (err) {
      setLookupError(errorText(err));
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
          <input id="rater-name" ref={nameField} value={draft} onChange={(e) => setDraft(e.target.value)} autoComplete="off" />
          <button type="submit">Añadir</button>
        </form>
        <ErrorBox message={listError} onClose={() => setListError(null)} />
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
            <Notice tone="ok">
              Edición {lookup.releaseId}: {lookup.ratings.length} de {lookup.asked.length}{' '}
              {lookup.asked.length === 1 ? 'usuario la valoró' : 'usuarios la valoraron'}
              {average !== null ? `; media ${average.toLocaleString('es-ES', { maximumFractionDigits: 2 })}` : ''}.
            </Notice>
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
                    <td>{byName.has(n) ? `${byName.get(n)} / 5` : 'Sin valoración'}</td>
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
