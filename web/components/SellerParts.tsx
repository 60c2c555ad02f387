'use client';

import { FailureText } from '@/components/Alert';
import { FilterErrorSummary } from '@/components/FilterForm';
import { ProgressStatus } from '@/components/ProgressStatus';
import { sellerCount } from '@/lib/progress';
import { refreshProgressText, rowKind, rowKindText, type RefreshProgress } from '@/lib/sellers';
import { fmtInt } from '@/lib/texts';
import type { ResultRow } from '@/lib/types';

// The seller page's pieces that only show what they are given.

export function SellerFields(p: {
  seller: string;
  onSeller: (v: string) => void;
  running: boolean;
  catalogUrl: string;
  authToken: string;
}) {
  return (
    <fieldset>
      <legend>Vendedor</legend>
      <div className="field">
        <label htmlFor="seller-name">Nombre del vendedor en Discogs</label>
        <input id="seller-name" type="text" value={p.seller} disabled={p.running} onChange={(e) => p.onSeller(e.target.value)} />
      </div>
      <p className="muted">
        Sin catálogo local, los anuncios se completan con el catálogo remoto de Ajustes
        {p.catalogUrl ? (p.authToken ? '.' : ' (falta el token de sesión).') : ' (sin dirección configurada).'}
      </p>
    </fieldset>
  );
}

export function SellerActions(p: { running: boolean; named: boolean; savedCount: number; onForget: () => void }) {
  return (
    <div className="form-actions">
      <button type="submit" disabled={p.running} data-testid="seller-start">
        Actualizar inventario
      </button>
      <button type="button" className="secondary" disabled={p.running || !p.named} onClick={p.onForget}>
        Olvidar el progreso
      </button>
      {/* A submit of its own, so that the form's values are read and refused as for the refresh. */}
      <button type="submit" name="action" value="recheck" className="secondary" disabled={p.running || p.savedCount === 0} data-testid="recheck">
        Volver a comprobar los guardados ({fmtInt(p.savedCount)})
      </button>
      <FilterErrorSummary />
    </div>
  );
}

function kindCounts(rows: ResultRow[]) {
  const c = { known: 0, catalog: 0, listing: 0 };
  for (const r of rows) c[rowKind(r)] += 1;
  return c;
}

export function InventoryToolbar(p: { rows: ResultRow[]; running: boolean; onCancel: () => void; onSave: () => void; onExport: () => void }) {
  const counts = kindCounts(p.rows);
  const empty = p.rows.length === 0;
  return (
    <div className="toolbar">
      <h1>Inventario</h1>
      <span className="count" data-testid="row-count">
        {fmtInt(p.rows.length)} {p.rows.length === 1 ? 'anuncio' : 'anuncios'} · {rowKindText('known', counts.known)} ·{' '}
        {rowKindText('catalog', counts.catalog)} · {rowKindText('listing', counts.listing)}
      </span>
      {p.running && (
        <button type="button" className="danger" onClick={p.onCancel} data-testid="seller-cancel">
          Cancelar
        </button>
      )}
      <button type="button" disabled={empty} onClick={p.onSave} data-testid="save-listings">
        Guardar anuncios
      </button>
      <button type="button" onClick={p.onExport} disabled={empty}>
        Exportar CSV
      </button>
    </div>
  );
}

export function RefreshProgressLine({ searchId, progress }: { searchId: string | null; progress: RefreshProgress | null }) {
  const text = refreshProgressText(progress);
  return (
    <ProgressStatus runKey={searchId ?? ''} count={sellerCount(progress)} testId="progress">
      {typeof text === 'string' ? text : <FailureText failure={text} />}
    </ProgressStatus>
  );
}
