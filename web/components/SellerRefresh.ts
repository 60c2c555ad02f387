'use client';

import { useEffect, useState } from 'react';
import { invoke, listen } from '@/lib/host';
import { forgetSellerRows, loadSellerRows, runSellerRefresh, sellerEndText, storeSellerRows, type RefreshEnd, type RefreshProgress } from '@/lib/sellers';
import { failure, fmtInt, type Failure } from '@/lib/texts';
import type { ResultRow, SearchFilters } from '@/lib/types';

const host = { invoke: (n: string, a: Record<string, unknown>) => invoke(n, a), listen };

// A known row replaces the stored row of the same listing; new listings are appended.
function merge(rows: ResultRow[], row: ResultRow): ResultRow[] {
  const i = row.listing_id === null ? -1 : rows.findIndex((r) => r.listing_id === row.listing_id);
  if (i < 0) return [...rows, { ...row, idx: rows.length + 1 }];
  const next = rows.slice();
  next[i] = { ...row, idx: rows[i].idx };
  return next;
}

// The refresh of seller `name`'s inventory and the rows it has kept; `setError` gets what failed.
export function useSellerRefresh(
  userId: string,
  name: string,
  service: { catalogUrl: string; authToken: string },
  setError: (message: Failure | string | null) => void,
) {
  const [rows, setRows] = useState<ResultRow[]>([]);
  const [searchId, setSearchId] = useState<string | null>(null);
  const [progress, setProgress] = useState<RefreshProgress | null>(null);
  const [startInfo, setStartInfo] = useState<string | null>(null);
  const [end, setEnd] = useState<RefreshEnd | null>(null);
  const running = searchId !== null && end === null;

  // The rows of that seller's refresh so far, as the page kept them.
  useEffect(() => {
    if (!running) setRows(name ? loadSellerRows(userId, name) : []);
  }, [name, userId]);

  async function start(filters: SearchFilters) {
    setError(null);
    setEnd(null);
    setProgress(null);
    if (!name) {
      setError('Escribe el nombre del vendedor.');
      return;
    }
    let current = loadSellerRows(userId, name);
    try {
      await runSellerRefresh(
        host,
        { userId, seller: name, filters, catalogApiUrl: service.catalogUrl, authToken: service.authToken, rows: current },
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
            storeSellerRows(userId, name, current);
            setRows(current);
          },
          onProgress: setProgress,
          onEnd(e) {
            setEnd(e);
            // A failed end is said once, as the failure it is.
            if (e.reason === 'error') setError({ lead: sellerEndText({ reason: e.reason, message: null }), detail: e.message ?? '' });
          },
        },
      );
    } catch (e) {
      setError(failure('No se pudo empezar la actualización del inventario.', e));
    }
  }

  async function forget() {
    if (!name) return;
    try {
      await invoke('delete_seller_refresh_cache', { userId, sellerUsername: name });
      forgetSellerRows(userId, name);
      setRows([]);
      setEnd(null);
      setStartInfo('Se olvidó el progreso de este vendedor.');
    } catch (e) {
      setError(failure('No se pudo olvidar el progreso de este vendedor.', e));
    }
  }

  function cancel() {
    void invoke('cancel_discogs_search', { searchId }).catch(() => {});
  }

  return { rows, searchId, progress, startInfo, end, running, start, forget, cancel };
}
