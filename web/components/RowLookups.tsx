'use client';

import Link from 'next/link';
import { useState } from 'react';
import { errorText, invoke } from '@/lib/host';
import { rowReleaseId } from '@/lib/release';
import type { ResultRow } from '@/lib/types';

type Fetched = { styles: string[] } | { error: string };

// Kept for the window's life: a virtualised row that scrolls away and back shows what it fetched.
const fetched = new Map<string, Fetched>();

// On-demand lookups for one catalogue row: its styles from Discogs, and its trusted ratings.
export function RowLookups({ row, userId }: { row: ResultRow; userId: string }) {
  const id = rowReleaseId(row);
  const cacheKey = `${userId}:${id}`;
  const [result, setResult] = useState<Fetched | undefined>(() => fetched.get(cacheKey));
  const [busy, setBusy] = useState(false);
  if (id === null) return <span className="muted">—</span>;

  async function fetchStyles() {
    setBusy(true);
    let r: Fetched;
    try {
      r = { styles: await invoke<string[]>('fetch_release_styles', { userId, releaseId: String(id) }) };
    } catch (err) {
      r = { error: errorText(err) };
    }
    fetched.set(cacheKey, r);
    setResult(r);
    setBusy(false);
  }

  return (
    <span className="row-lookups" data-testid="row-lookups">
      {result && 'styles' in result ? (
        <span data-testid="row-styles" title={result.styles.join(', ')}>
          {result.styles.length ? result.styles.join(', ') : 'Sin estilos en Discogs'}
        </span>
      ) : (
        <button
          type="button"
          className="link-button"
          onClick={() => void fetchStyles()}
          disabled={busy}
          aria-label={`Consultar estilos en Discogs: ${row.title || id}`}
        >
          {busy ? 'Consultando…' : 'Estilos'}
        </button>
      )}
      {result && 'error' in result && (
        <span className="field-error" role="alert" data-testid="row-styles-error" title={result.error}>
          {result.error}
        </span>
      )}
      <Link href={`/trusted-raters/?release=${id}`} aria-label={`Valoraciones de confianza: ${row.title || id}`}>
        Valoraciones
      </Link>
    </span>
  );
}
