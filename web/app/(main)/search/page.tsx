'use client';

import { useEffect, useMemo, useRef, useState } from 'react';
import { Announce, ErrorBox, FailureText, Notice } from '@/components/Alert';
import { FilterErrorSummary, FilterForm } from '@/components/FilterForm';
import { NeedProfile } from '@/components/NeedProfile';
import { ProgressStatus } from '@/components/ProgressStatus';
import { ResultsTable } from '@/components/ResultsTable';
import { RowLookups } from '@/components/RowLookups';
import { SkippedCandidates } from '@/components/SkippedCandidates';
import { csvFileName, releasesToCsv } from '@/lib/csv';
import { arrowRadio, keepFocus, useFocusAfter } from '@/lib/focus';
import { defaultFilterForm, type FilterFormState } from '@/lib/filters';
import { errorText, invoke } from '@/lib/host';
import type { Profile } from '@/lib/profile';
import { searchCount } from '@/lib/progress';
import { remoteStartArgs } from '@/lib/remoteSession';
import { searchStore, useSearchState } from '@/lib/search';
import type { SearchSource } from '@/lib/searchStore';
import { endText, failure, fmtDuration, fmtInt, progressText, type Failure } from '@/lib/texts';
import type { ResultRow, SearchFilters } from '@/lib/types';

// Kept across page changes inside the window, like the running search.
let lastForm: FilterFormState | null = null;
let lastSource: SearchSource = 'catalog';

const SOURCE_LABEL: Record<SearchSource, string> = {
  catalog: 'Catálogo local (PostgreSQL)',
  discogs: 'API de Discogs',
  hybrid: 'Híbrida: catálogo local + datos actuales de Discogs',
  remote: 'Catálogo remoto + Discogs (reanudable)',
};

function useTick(active: boolean) {
  const [, setN] = useState(0);
  useEffect(() => {
    if (!active) return;
    const t = setInterval(() => setN((n) => n + 1), 1000);
    return () => clearInterval(t);
  }, [active]);
}

function Search({ profile }: { profile: Profile }) {
  const [form, setForm] = useState<FilterFormState>(() => lastForm ?? defaultFilterForm());
  const [source, setSource] = useState<SearchSource>(lastSource);
  const [startError, setStartError] = useState<string | null>(null);
  const [csvPath, setCsvPath] = useState<string | null>(null);
  const [csvError, setCsvError] = useState<Failure | null>(null);
  const [exporting, setExporting] = useState(false);
  const [cleared, setCleared] = useState('');
  const sortedRows = useRef<(() => ResultRow[]) | null>(null);
  const s = useSearchState();
  const store = searchStore();
  const busy = s.phase === 'starting' || s.phase === 'running' || s.phase === 'cancelling';
  useTick(busy);
  const startButton = useRef<HTMLButtonElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  const abandonButton = useRef<HTMLButtonElement>(null);
  const exportButton = useRef<HTMLButtonElement>(null);
  const focusAfter = useFocusAfter();
  const filterColumn = useRef<HTMLElement>(null);
  const arrived = useRef(true);

  // Focus follows the control that carries the search: the cancel button while it runs, the
  // start button once it ends. A page reached by a control of another page (a new profile, a
  // resumed search) starts at the running search's cancel, else at the first filter.
  useEffect(() => {
    const first = arrived.current;
    arrived.current = false;
    if (s.phase === 'running') keepFocus(cancelButton.current);
    else if (s.phase === 'cancelling') keepFocus(abandonButton.current);
    else if (s.phase === 'starting') return;
    else if (first) keepFocus(filterColumn.current?.querySelector<HTMLElement>('input:not([disabled])'));
    else keepFocus(startButton.current);
  }, [s.phase]);

  useEffect(() => {
    lastForm = form;
  }, [form]);
  useEffect(() => {
    lastSource = source;
  }, [source]);

  // A search left running when the page goes away would go on unseen.
  useEffect(() => {
    const onHide = () => {
      const st = store.getState();
      if (st.phase === 'running' && st.searchId) void invoke('cancel_discogs_search', { searchId: st.searchId }).catch(() => {});
    };
    window.addEventListener('pagehide', onHide);
    return () => window.removeEventListener('pagehide', onHide);
  }, [store]);

  async function start(filters: SearchFilters) {
    setStartError(null);
    setCleared('');
    setCsvPath(null);
    setCsvError(null);
    let extra: Record<string, unknown> | undefined;
    if (source === 'remote') {
      const r = remoteStartArgs(profile.id);
      if (!r.ok) {
        setStartError(r.error);
        return;
      }
      extra = r.args;
    }
    try {
      await store.start(source, filters, profile.id, extra);
    } catch (err) {
      setStartError(errorText(err));
    }
  }

  async function exportCsv() {
    setCsvError(null);
    setCsvPath(null);
    const rows = sortedRows.current ? sortedRows.current() : s.rows;
    // Disabled while it writes the file: the focus comes back to it.
    focusAfter(() => exportButton.current);
    setExporting(true);
    try {
      const path = await invoke<string>('save_csv_to_downloads', {
        content: releasesToCsv(rows),
        filename: csvFileName(s.source ?? 'busqueda'),
      });
      setCsvPath(path);
    } catch (err) {
      setCsvError(failure('No se pudo guardar el CSV.', err));
    } finally {
      setExporting(false);
    }
  }

  // Catalogue rows come from the local copy; their styles can be read afresh from Discogs.
  const lookupColumn = useMemo(
    () =>
      s.source === 'catalog'
        ? { header: 'Consultas', size: 170, cell: (row: ResultRow) => <RowLookups row={row} userId={profile.id} /> }
        : undefined,
    [s.source, profile.id],
  );

  // The filter column does not change while rows stream in: it is not drawn again for them.
  const starting = s.phase === 'starting';
  const filters = useMemo(
    () => (
      <aside className="search-filters" ref={filterColumn}>
        <FilterForm
          value={form}
          onChange={setForm}
          onSubmit={(f) => void start(f)}
          actions={
            <div className="form-actions">
              <button type="submit" disabled={busy} ref={startButton}>
                {starting ? 'Iniciando…' : 'Buscar'}
              </button>
              <button type="button" className="secondary" onClick={() => setForm(defaultFilterForm())} disabled={busy}>
                Restablecer filtros
              </button>
              <FilterErrorSummary />
            </div>
          }
        >
          <fieldset>
            <legend>Fuente</legend>
            {(Object.keys(SOURCE_LABEL) as SearchSource[]).map((k) => (
              <div className="check" key={k}>
                <input
                  type="radio"
                  id={`source-${k}`}
                  name="source"
                  value={k}
                  checked={source === k}
                  disabled={busy}
                  onChange={() => setSource(k)}
                  onKeyDown={arrowRadio}
                />
                <label htmlFor={`source-${k}`}>{SOURCE_LABEL[k]}</label>
              </div>
            ))}
          </fieldset>
        </FilterForm>
      </aside>
    ),
    // What the column shows, and what `start` reads besides the store.
    [form, source, busy, starting, profile],
  );

  const elapsed = s.startedAt !== null ? (s.endedAt ?? Date.now()) - s.startedAt : 0;

  return (
    <div className="search-layout">
      {filters}

      <section className="search-results" aria-label="Resultados">
        <div className="toolbar">
          <h1>Resultados</h1>
          <span className="count" data-testid="row-count">
            {fmtInt(s.rows.length)} {s.rows.length === 1 ? 'resultado' : 'resultados'}
          </span>
          {s.phase === 'running' && (
            <button type="button" className="danger" onClick={() => void store.cancel()} ref={cancelButton}>
              Cancelar búsqueda
            </button>
          )}
          {s.phase === 'cancelling' && (
            <>
              <span className="muted">Cancelando…</span>
              <button type="button" className="link-button" onClick={() => store.abandon()} ref={abandonButton}>
                Dejar de esperar
              </button>
            </>
          )}
          <button type="button" onClick={() => void exportCsv()} disabled={s.rows.length === 0 || exporting} ref={exportButton}>
            {exporting ? 'Exportando…' : 'Exportar CSV'}
          </button>
          {s.phase === 'done' && (
            <button
              type="button"
              className="link-button"
              onClick={() => {
                store.clear();
                setCleared('Se quitaron los resultados de la página.');
              }}
            >
              Limpiar
            </button>
          )}
        </div>

        <ErrorBox message={startError} onClose={() => setStartError(null)} />
        <Announce text={cleared} />
        <ErrorBox message={s.error} />
        {busy && (
          <ProgressStatus
            runKey={s.searchId ?? ''}
            count={searchCount(s.source, s.progress, s.rows.length)}
            testId="progress"
            clock={fmtDuration(elapsed)}
          >
            {s.source ? `${SOURCE_LABEL[s.source]}: ` : ''}
            {s.phase === 'starting' ? 'Iniciando la búsqueda…' : progressText(s.progress, s.rows.length)}
          </ProgressStatus>
        )}
        {s.phase === 'done' && s.end && (
          <div data-testid="end">
            {s.end.reason === 'error' ? (
              <div className="alert alert-error" role="alert">
                <FailureText failure={{ lead: endText(s.end), detail: s.end.message ?? '' }} />
              </div>
            ) : (
              <Notice tone="ok">
                {endText(s.end)} Duración: {fmtDuration(elapsed)}.
              </Notice>
            )}
          </div>
        )}
        <SkippedCandidates searchId={s.searchId} listening={source === 'hybrid' || s.source === 'hybrid'} />
        {csvPath && (
          <Notice tone="ok">
            CSV guardado en <span className="mono" data-testid="csv-path">{csvPath}</span>
          </Notice>
        )}
        <ErrorBox message={csvError} onClose={() => setCsvError(null)} />
        <ResultsTable rows={s.rows} sortedRowsRef={sortedRows} extraColumn={lookupColumn} />
      </section>
    </div>
  );
}

export default function SearchPage() {
  return <NeedProfile>{(p) => <Search profile={p} />}</NeedProfile>;
}
