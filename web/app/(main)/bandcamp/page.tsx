'use client';

import { useEffect, useRef, useState } from 'react';
import { ErrorBox, FailureText, Notice } from '@/components/Alert';
import { FormErrorSummary, useRefusalFocus } from '@/components/FilterForm';
import { NeedProfile } from '@/components/NeedProfile';
import { ProgressStatus } from '@/components/ProgressStatus';
import { TagInput } from '@/components/TagInput';
import {
  MAX_BANDCAMP_TAGS,
  bandcampProgressText,
  bandcampToCsv,
  priceText,
  readBandcampProgress,
  toBandcampRelease,
  type BandcampProgress,
  type BandcampRelease,
} from '@/lib/bandcamp';
import { csvFileName } from '@/lib/csv';
import { keepFocus } from '@/lib/focus';
import { followSearch, type FollowedSearch } from '@/lib/followSearch';
import { invoke, listen, type SearchEvent } from '@/lib/host';
import { endLive, markLive } from '@/lib/liveSaved';
import type { Profile } from '@/lib/profile';
import { bandcampCount } from '@/lib/progress';
import { NEGATIVE_TEXT, readNumber } from '@/lib/numbers';
import { httpUrl } from '@/lib/release';
import { failure, fmtInt, type Failure } from '@/lib/texts';
import type { SavedSearchDetail } from '@/lib/types';
import { obj, str, strList } from '@/lib/values';

type Phase = 'idle' | 'starting' | 'running' | 'cancelling' | 'done';

const END_TEXT: Record<string, string> = {
  complete: 'Búsqueda completada.',
  cancelled: 'Búsqueda cancelada. Puedes reanudarla desde «Guardadas».',
};

function Cards({ items }: { items: BandcampRelease[] }) {
  return (
    <ul className="bandcamp-cards" data-testid="bandcamp-results">
      {items.map((r) => {
        const href = httpUrl(r.uri);
        const cover = httpUrl(r.thumb);
        return (
          <li key={r.uri} className="card bandcamp-card" data-testid="bandcamp-item">
            {cover ? <img src={cover} alt="" width={96} height={96} loading="lazy" /> : <div className="no-cover" />}
            <div>
              <strong>{r.title || '(sin título)'}</strong>
              <div>{r.artist}</div>
              <div className="muted">
                {[r.year ?? '', priceText(r), r.label].filter((x) => x !== '').join(' · ')}
              </div>
              {r.tags.length > 0 && <div className="muted">{r.tags.join(', ')}</div>}
              {r.error && (
                <div className="alert alert-error">
                  <FailureText failure={{ lead: 'No se pudo leer la página del disco en Bandcamp.', detail: r.error }} />
                </div>
              )}
              {href && (
                <a href={href} target="_blank" rel="noopener noreferrer">
                  Abrir en Bandcamp
                </a>
              )}
            </div>
          </li>
        );
      })}
    </ul>
  );
}

function ProgressLine({ progress, runKey, active }: { progress: BandcampProgress; runKey: string; active: boolean }) {
  const phase = progress.phase === 'processing' ? 'Leyendo las páginas' : progress.phase === 'discovering' ? 'Descubriendo' : '';
  return (
    // Each phase has its own total and its own pace.
    <ProgressStatus runKey={`${runKey}:${progress.phase}`} count={bandcampCount(progress)} active={active} className="progress muted" testId="bandcamp-progress">
      {phase && <strong>{phase}: </strong>}
      {bandcampProgressText(progress)}
    </ProgressStatus>
  );
}

function BandcampSearch({ profile }: { profile: Profile }) {
  const userId = profile.id;
  const [tags, setTags] = useState<string[]>([]);
  const [maxResults, setMaxResults] = useState('');
  const [maxError, setMaxError] = useState<string | null>(null);
  const [refusals, setRefusals] = useState(0);
  const formRef = useRef<HTMLFormElement>(null);
  useRefusalFocus(formRef, refusals);
  const [phase, setPhase] = useState<Phase>('idle');
  const [items, setItems] = useState<BandcampRelease[]>([]);
  const [progress, setProgress] = useState<BandcampProgress | null>(null);
  const [end, setEnd] = useState<{ reason: string; message: string } | null>(null);
  const [error, setError] = useState<Failure | null>(null);
  const [resume, setResume] = useState<SavedSearchDetail | null>(null);
  const [csvPath, setCsvPath] = useState<string | null>(null);
  const searchId = useRef<string | null>(null);
  // The run the progress belongs to; it stays after the end, when `searchId` is cleared.
  const [runId, setRunId] = useState('');
  const follow = useRef<FollowedSearch | null>(null);
  // The saved search the run works on, kept from a second run while this one goes on.
  const savedId = useRef<string | null>(null);
  const startButton = useRef<HTMLButtonElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);

  // Focus follows the control that carries the search: cancel while it runs, start otherwise
  // (also once a resumed search from the saved ones is ready to go on).
  useEffect(() => {
    if (phase === 'running') keepFocus(cancelButton.current);
    else if (phase === 'done' || phase === 'idle') keepFocus(startButton.current);
  }, [phase, resume]);

  function apply(e: SearchEvent) {
    const p = obj(e.payload);
    if (e.event === 'item') {
      const r = toBandcampRelease(p.item);
      setItems((old) => [...old.filter((x) => x.uri !== r.uri), r]);
    } else if (e.event === 'status') {
      setProgress((old) => readBandcampProgress(p, old));
    } else if (e.event === 'done') {
      setProgress((old) => (p.reason === 'error' ? old : readBandcampProgress(p, old)));
      setEnd({ reason: String(p.reason ?? ''), message: str(p.message) });
      setPhase('done');
      searchId.current = null;
      if (savedId.current) endLive(savedId.current);
      follow.current?.stop();
    }
  }

  useEffect(() => () => follow.current?.stop(), []);

  // "/bandcamp/?resume=ID" comes from the saved searches.
  useEffect(() => {
    const id = new URLSearchParams(window.location.search).get('resume');
    if (!id) return;
    invoke<SavedSearchDetail>('load_saved_search', { searchId: id, userId })
      .then((d) => {
        setResume(d);
        // The label keeps the tags as typed; the resume state only their slugs ("deep-house").
        const stored = (d.resumeState as Record<string, unknown> | null)?.tags;
        const typed = d.label ? d.label.split(', ') : [];
        const slugs = Array.isArray(stored) ? strList(stored) : [];
        setTags(typed.length > 0 && (slugs.length === 0 || typed.length === slugs.length) ? typed : slugs);
        setItems(d.items.map(toBandcampRelease));
      })
      .catch((err) => setError(failure('No se pudo abrir la búsqueda guardada.', err)));
  }, [userId]);

  // The cap as the host takes it: a count, none when empty or 0.
  function readMax(): number | null | string {
    const n = readNumber(maxResults, 'whole');
    if (typeof n === 'string') return n;
    if (n < 0) return NEGATIVE_TEXT;
    return n > 0 ? n : null;
  }

  async function start() {
    const max = readMax();
    if (typeof max === 'string') {
      setMaxError(max);
      setRefusals((n) => n + 1);
      return;
    }
    setMaxError(null);
    setError(null);
    setEnd(null);
    setCsvPath(null);
    setProgress(null);
    if (!resume) setItems([]);
    setPhase('starting');
    follow.current?.stop();
    const run = followSearch(
      (h) => listen('bandcamp-search', h),
      async () => {
        const id = await invoke<string>('start_bandcamp_search', {
          userId,
          filters: { tags, maxResults: max },
          resumeSearchId: resume?.id ?? null,
        });
        searchId.current = id;
        setRunId(id);
        setPhase('running');
        return id;
      },
      apply,
    );
    follow.current = run;
    try {
      const id = await run.started;
      const saved = resume?.id ?? (await invoke<string | null>('find_running_saved_search', { userId, source: 'bandcamp' }).catch(() => null));
      if (saved && searchId.current === id) {
        savedId.current = saved;
        markLive(saved, id, 'bandcamp-search', listen);
      }
    } catch (err) {
      setError(failure('No se pudo iniciar la búsqueda en Bandcamp.', err));
      setPhase('idle');
    }
  }

  async function cancel() {
    if (!searchId.current) return;
    setPhase('cancelling');
    try {
      await invoke('cancel_bandcamp_search', { searchId: searchId.current });
    } catch (err) {
      setError(failure('No se pudo cancelar la búsqueda.', err));
    }
  }

  async function exportCsv() {
    setCsvPath(null);
    try {
      setCsvPath(await invoke<string>('save_csv_to_downloads', { content: bandcampToCsv(shown), filename: csvFileName('bandcamp') }));
    } catch (err) {
      setError(failure('No se pudo guardar el CSV.', err));
    }
  }

  const busy = phase === 'starting' || phase === 'running' || phase === 'cancelling';
  // In discovery order, as the cards and the CSV show them.
  const shown = [...items].sort((a, b) => a.sourcePosition - b.sourcePosition);
  return (
    <>
      <form
        className="card"
        ref={formRef}
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void start();
        }}
      >
        {resume && (
          <Notice>
            Reanudando «{resume.label}»: solo se descargan los discos que faltan.
          </Notice>
        )}
        <TagInput
          id="bandcamp-tags"
          label="Etiquetas de Bandcamp"
          values={tags}
          onChange={setTags}
          max={MAX_BANDCAMP_TAGS}
          noun="etiquetas"
          placeholder="ambient, deep house…"
          hint={`Hasta ${MAX_BANDCAMP_TAGS} etiquetas, separadas por comas; Intro las añade.`}
        />
        <div className="field">
          <label htmlFor="bandcamp-max">Máximo de resultados (vacío: sin límite)</label>
          <input
            id="bandcamp-max"
            type="text"
            inputMode="numeric"
            value={maxResults}
            aria-invalid={maxError ? true : undefined}
            aria-describedby={maxError ? 'bandcamp-max-err' : undefined}
            onChange={(e) => {
              setMaxResults(e.target.value);
              setMaxError(null);
            }}
          />
          {maxError && (
            <small className="field-error" id="bandcamp-max-err">
              {maxError}
            </small>
          )}
        </div>
        <div className="toolbar">
          <button type="submit" disabled={busy || tags.length === 0} ref={startButton}>
            {resume ? 'Reanudar búsqueda' : 'Buscar en Bandcamp'}
          </button>
          <button type="button" className="secondary" disabled={phase !== 'running'} onClick={() => void cancel()} ref={cancelButton}>
            Cancelar
          </button>
          <button type="button" className="secondary" disabled={items.length === 0 || busy} onClick={() => void exportCsv()}>
            Exportar CSV
          </button>
          <FormErrorSummary count={maxError ? 1 : 0} what="el formulario" testId="form-errors" />
        </div>
      </form>
      <ErrorBox message={error} onClose={() => setError(null)} />
      {/* A completed search says so below; its last count would only repeat it. */}
      {progress && end?.reason !== 'complete' && <ProgressLine progress={progress} runKey={runId} active={busy} />}
      {end && end.reason === 'error' && <ErrorBox message={{ lead: 'La búsqueda en Bandcamp falló.', detail: end.message }} />}
      {end && END_TEXT[end.reason] && <Notice tone="ok">{END_TEXT[end.reason]}</Notice>}
      {csvPath && (
        <Notice tone="ok">
          CSV guardado en <span className="mono">{csvPath}</span>
        </Notice>
      )}
      {items.length > 0 && (
        <>
          <p className="muted">
            {fmtInt(items.length)} {items.length === 1 ? 'disco' : 'discos'}
          </p>
          <Cards items={shown} />
        </>
      )}
    </>
  );
}

export default function BandcampPage() {
  return (
    <section className="page">
      <h1>Bandcamp</h1>
      <NeedProfile>{(p) => <BandcampSearch profile={p} />}</NeedProfile>
    </section>
  );
}
