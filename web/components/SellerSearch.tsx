'use client';

import { useEffect, useRef, useState } from 'react';
import { ErrorBox, Notice } from '@/components/Alert';
import { FilterForm } from '@/components/FilterForm';
import { ProgressStatus } from '@/components/ProgressStatus';
import { ResultsTable } from '@/components/ResultsTable';
import { SavedRecheckResult, useSavedRecheck } from '@/components/SavedRecheck';
import { csvFileName, releasesToCsv } from '@/lib/csv';
import { buildFilters, defaultFilterForm, type FilterFormState } from '@/lib/filters';
import { errorText, invoke, listen } from '@/lib/host';
import type { Profile } from '@/lib/profile';
import { useCatalogAddress, useSessionToken } from '@/lib/remoteSession';
import { sellerCount } from '@/lib/progress';
import {
  ROW_KIND_TEXT,
  clearSavedListings,
  forgetSellerRows,
  loadSavedListings,
  loadSellerRows,
  rowKind,
  runSellerRefresh,
  saveListings,
  sellerEndText,
  storeSellerRows,
  type RefreshProgress,
  type SavedListing,
} from '@/lib/sellers';
import { fmtInt } from '@/lib/texts';
import type { ResultRow, SearchFilters } from '@/lib/types';

const host = { invoke: (n: string, a: Record<string, unknown>) => invoke(n, a), listen };

function kindCounts(rows: ResultRow[]) {
  const c = { known: 0, catalog: 0, listing: 0 };
  for (const r of rows) c[rowKind(r)] += 1;
  return c;
}

// A known row replaces the stored row of the same listing; new listings are appended.
function merge(rows: ResultRow[], row: ResultRow): ResultRow[] {
  const i = row.listing_id === null ? -1 : rows.findIndex((r) => r.listing_id === row.listing_id);
  if (i < 0) return [...rows, { ...row, idx: rows.length + 1 }];
  const next = rows.slice();
  next[i] = { ...row, idx: rows[i].idx };
  return next;
}

export function SellerSearch({ profile }: { profile: Profile }) {
  const [form, setForm] = useState<FilterFormState>(() => defaultFilterForm());
  const [seller, setSeller] = useState('');
  // The catalogue service completes the listings when there is no local catalogue; its address
  // and session token are the ones set in the settings.
  const catalogUrl = useCatalogAddress(profile.id);
  const authToken = useSessionToken();
  const [rows, setRows] = useState<ResultRow[]>([]);
  const [searchId, setSearchId] = useState<string | null>(null);
  const [progress, setProgress] = useState<RefreshProgress | null>(null);
  const [startInfo, setStartInfo] = useState<string | null>(null);
  const [end, setEnd] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState<SavedListing[]>(() => loadSavedListings(profile.id));
  const { check, recheck, clear: clearCheck } = useSavedRecheck(profile.id, saved, setError);
  const [csvPath, setCsvPath] = useState<string | null>(null);
  const sortedRows = useRef<(() => ResultRow[]) | null>(null);
  const running = searchId !== null && end === null;
  const name = seller.trim();

  // The rows of that seller's refresh so far, as the page kept them.
  useEffect(() => {
    if (!running) setRows(name ? loadSellerRows(profile.id, name) : []);
  }, [name, profile.id]);

  async function start(filters: SearchFilters) {
    setError(null);
    setEnd(null);
    setCsvPath(null);
    setProgress(null);
    if (!name) {
      setError('Escribe el nombre del vendedor.');
      return;
    }
    let current = loadSellerRows(profile.id, name);
    try {
      await runSellerRefresh(
        host,
        { userId: profile.id, seller: name, filters, catalogApiUrl: catalogUrl, authToken, rows: current },
        {
          onStart(id, startPage, known) {
            if (startPage === 1) current = [];
            setRows(current);
            setSearchId(id);
            setStartInfo(
              startPage > 1
                ? `Se continúa en la página ${fmtInt(startPage)} con ${fmtInt(known)} anuncios ya conocidos.`
                : 'Actualización desde la página 1.',
            );
          },
          onRow(row) {
            current = merge(current, row);
            storeSellerRows(profile.id, name, current);
            setRows(current);
          },
          onProgress: setProgress,
          onEnd(e) {
            setEnd(sellerEndText(e));
            if (e.reason === 'error') setError(e.message);
          },
        },
      );
    } catch (e) {
      setError(errorText(e));
    }
  }

  async function forget() {
    if (!name) return;
    try {
      await invoke('delete_seller_refresh_cache', { userId: profile.id, sellerUsername: name });
      forgetSellerRows(profile.id, name);
      setRows([]);
      setEnd(null);
      setStartInfo('Se olvidó el progreso de este vendedor.');
    } catch (e) {
      setError(errorText(e));
    }
  }

  async function exportCsv() {
    setCsvPath(null);
    try {
      const out = sortedRows.current ? sortedRows.current() : rows;
      setCsvPath(await invoke<string>('save_csv_to_downloads', { content: releasesToCsv(out), filename: csvFileName(`vendedor-${name || 'x'}`) }));
    } catch (e) {
      setError(`No se pudo guardar el CSV: ${errorText(e)}`);
    }
  }

  const counts = kindCounts(rows);
  return (
    <div className="search-layout">
      <aside className="search-filters">
        <FilterForm value={form} onChange={setForm} onSubmit={(f) => void start(f)}>
          <fieldset>
            <legend>Vendedor</legend>
            <div className="field">
              <label htmlFor="seller-name">Nombre del vendedor en Discogs</label>
              <input id="seller-name" value={seller} disabled={running} onChange={(e) => setSeller(e.target.value)} />
            </div>
            <p className="muted">
              Sin catálogo local, los anuncios se completan con el catálogo remoto de Ajustes
              {catalogUrl ? (authToken ? '.' : ' (falta el token de sesión).') : ' (sin dirección configurada).'}
            </p>
          </fieldset>
          <div className="form-actions">
            <button type="submit" disabled={running} data-testid="seller-start">
              Actualizar inventario
            </button>
            <button type="button" className="secondary" disabled={running || !name} onClick={() => void forget()}>
              Olvidar el progreso
            </button>
            <button type="button" className="secondary" disabled={running || saved.length === 0} data-testid="recheck"
              onClick={() => {
                const f = readFilters(form);
                if (typeof f === 'string') setError(f);
                else {
                  setError(null);
                  void recheck(f);
                }
              }}>
              Volver a comprobar los guardados ({fmtInt(saved.length)})
            </button>
          </div>
        </FilterForm>
      </aside>

      <section className="search-results" aria-label="Inventario del vendedor">
        <div className="toolbar">
          <h1>Inventario</h1>
          <span className="count" data-testid="row-count">
            {fmtInt(rows.length)} anuncios · {fmtInt(counts.known)} {ROW_KIND_TEXT.known} · {fmtInt(counts.catalog)}{' '}
            {ROW_KIND_TEXT.catalog} · {fmtInt(counts.listing)} {ROW_KIND_TEXT.listing}
          </span>
          {running && (
            <button type="button" className="danger" onClick={() => void invoke('cancel_discogs_search', { searchId }).catch(() => {})}>
              Cancelar
            </button>
          )}
          <button type="button" disabled={rows.length === 0} onClick={() => setSaved(saveListings(profile.id, rows))} data-testid="save-listings">
            Guardar anuncios
          </button>
          <button type="button" onClick={() => void exportCsv()} disabled={rows.length === 0}>
            Exportar CSV
          </button>
        </div>
        <ErrorBox message={error} onClose={() => setError(null)} />
        {startInfo && <p className="muted" data-testid="seller-start-info">{startInfo}</p>}
        {running && (
          <ProgressStatus runKey={searchId ?? ''} count={sellerCount(progress)} testId="progress">
            {progress?.message ??
              (progress?.page
                ? `Página ${fmtInt(progress.page)} de ${fmtInt(progress.totalPages)} · examinados ${fmtInt(progress.processed)} · encontrados ${fmtInt(progress.found)}`
                : 'Iniciando…')}
          </ProgressStatus>
        )}
        {end && <div data-testid="end"><Notice tone="ok">{end}</Notice></div>}
        {csvPath && (
          <Notice tone="ok">
            CSV guardado en <span className="mono" data-testid="csv-path">{csvPath}</span>
          </Notice>
        )}
        <ResultsTable rows={rows} sortedRowsRef={sortedRows} />
        <h2>Anuncios guardados: {fmtInt(saved.length)}</h2>
        {saved.length > 0 && (
          <button type="button" className="link-button" onClick={() => { clearSavedListings(profile.id); setSaved([]); clearCheck(); }}>
            Vaciar los guardados
          </button>
        )}
        {check && <SavedRecheckResult check={check} />}
      </section>
    </div>
  );
}

function readFilters(form: FilterFormState): SearchFilters | string {
  const r = buildFilters(form);
  return r.ok ? r.filters : 'Revisa los filtros marcados.';
}
