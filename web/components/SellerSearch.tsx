'use client';

import { useEffect, useRef, useState } from 'react';
import { Announce, ErrorBox, Notice } from '@/components/Alert';
import { FilterForm } from '@/components/FilterForm';
import { ResultsTable } from '@/components/ResultsTable';
import { SavedRecheckResult, useSavedRecheck } from '@/components/SavedRecheck';
import { useSellerRefresh } from '@/components/SellerRefresh';
import { InventoryToolbar, RefreshProgressLine, SellerActions, SellerFields } from '@/components/SellerParts';
import { csvFileName, releasesToCsv } from '@/lib/csv';
import { keepFocus, useFocusAfter } from '@/lib/focus';
import { defaultFilterForm, type FilterFormState } from '@/lib/filters';
import { invoke } from '@/lib/host';
import type { Profile } from '@/lib/profile';
import { useCatalogAddress, useSessionToken } from '@/lib/remoteSession';
import { clearSavedListings, loadSavedListings, saveListings, sellerEndText, type SavedListing } from '@/lib/sellers';
import { failure, fmtInt, type Failure } from '@/lib/texts';
import type { ResultRow, SearchFilters } from '@/lib/types';

export function SellerSearch({ profile }: { profile: Profile }) {
  const [form, setForm] = useState<FilterFormState>(() => defaultFilterForm());
  const [seller, setSeller] = useState('');
  // The catalogue service completes the listings when there is no local catalogue; its address
  // and session token are the ones set in the settings.
  const catalogUrl = useCatalogAddress(profile.id);
  const authToken = useSessionToken();
  const [error, setError] = useState<Failure | string | null>(null);
  const name = seller.trim();
  const refresh = useSellerRefresh(profile.id, name, { catalogUrl, authToken }, setError);
  const { rows, running } = refresh;
  const [saved, setSaved] = useState<SavedListing[]>(() => loadSavedListings(profile.id));
  const { check, recheck, clear: clearCheck } = useSavedRecheck(profile.id, saved, setError);
  const [csvPath, setCsvPath] = useState<string | null>(null);
  // What the last action did to the saved listings, said once.
  const [savedNote, setSavedNote] = useState('');
  const sortedRows = useRef<(() => ResultRow[]) | null>(null);
  const layout = useRef<HTMLDivElement>(null);
  const focusAfter = useFocusAfter();
  const control = (testId: string) => layout.current?.querySelector<HTMLButtonElement>(`[data-testid=${testId}]`) ?? null;
  const wasRunning = useRef(false);

  // Focus follows the control that carries the refresh: its cancel while it runs (the name and
  // the start are disabled then), the start once it ends.
  useEffect(() => {
    if (running === wasRunning.current) return;
    wasRunning.current = running;
    keepFocus(control(running ? 'seller-cancel' : 'seller-start'));
  }, [running]);

  function start(filters: SearchFilters, submitter: HTMLElement | null) {
    if (submitter?.getAttribute('value') === 'recheck') {
      setError(null);
      void recheck(filters);
      return;
    }
    setCsvPath(null);
    void refresh.start(filters);
  }

  async function exportCsv() {
    setCsvPath(null);
    try {
      const out = sortedRows.current ? sortedRows.current() : rows;
      setCsvPath(await invoke<string>('save_csv_to_downloads', { content: releasesToCsv(out), filename: csvFileName(`vendedor-${name || 'x'}`) }));
    } catch (e) {
      setError(failure('No se pudo guardar el CSV.', e));
    }
  }

  return (
    <div className="search-layout" ref={layout}>
      <aside className="search-filters">
        <FilterForm
          value={form}
          onChange={setForm}
          onSubmit={start}
          lead={<SellerFields seller={seller} onSeller={setSeller} running={running} catalogUrl={catalogUrl} authToken={authToken} />}
          actions={
            <SellerActions
              running={running}
              named={name !== ''}
              savedCount={saved.length}
              onForget={() => void refresh.forget()}
            />
          }
        />
      </aside>

      <section className="search-results" aria-label="Inventario del vendedor">
        <InventoryToolbar
          rows={rows}
          running={running}
          onCancel={refresh.cancel}
          onSave={() => {
            const next = saveListings(profile.id, rows);
            setSaved(next);
            setSavedNote(`Anuncios guardados: ${fmtInt(next.length)}.`);
          }}
          onExport={() => void exportCsv()}
        />
        <ErrorBox message={error} onClose={() => setError(null)} />
        <p className="muted" data-testid="seller-start-info" role="status">
          {refresh.startInfo}
        </p>
        <Announce text={savedNote} />
        {running && <RefreshProgressLine searchId={refresh.searchId} progress={refresh.progress} />}
        {refresh.end && refresh.end.reason !== 'error' && (
          <div data-testid="end">
            <Notice tone="ok">{sellerEndText(refresh.end)}</Notice>
          </div>
        )}
        {csvPath && (
          <Notice tone="ok">
            CSV guardado en <span className="mono" data-testid="csv-path">{csvPath}</span>
          </Notice>
        )}
        <ResultsTable rows={rows} sortedRowsRef={sortedRows} />
        <h2>Anuncios guardados: {fmtInt(saved.length)}</h2>
        {saved.length > 0 && (
          <button type="button" className="link-button" onClick={() => {
              clearSavedListings(profile.id);
              setSaved([]);
              clearCheck();
              setSavedNote('Se vaciaron los anuncios guardados.');
              // The button goes with the list: the focus goes to the one that fills it again, else
              // to the one that carries the refresh.
              focusAfter(() => ['save-listings', 'seller-start', 'seller-cancel'].map(control).find((b) => b && !b.disabled));
            }}>
            Vaciar los guardados
          </button>
        )}
        {check && <SavedRecheckResult check={check} />}
      </section>
    </div>
  );
}
