'use client';

import Link from 'next/link';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { keepFocus } from '@/lib/focus';
import { FailureText } from '@/components/Alert';
import { invoke } from '@/lib/host';
import { failure, failureLine, type Failure } from '@/lib/texts';
import { rowReleaseId } from '@/lib/release';
import type { ResultRow } from '@/lib/types';

type Fetched = { styles: string[] } | { error: Failure };

// Kept for the window's life: a virtualised row that scrolls away and back shows what it fetched.
const fetched = new Map<string, Fetched>();

// On-demand lookups for one catalogue row: its styles from Discogs, and its trusted ratings.
export function RowLookups({ row, userId }: { row: ResultRow; userId: string }) {
  const id = rowReleaseId(row);
  const cacheKey = `${userId}:${id}`;
  const [result, setResult] = useState<Fetched | undefined>(() => fetched.get(cacheKey));
  const [busy, setBusy] = useState(false);
  const opener = useRef<HTMLButtonElement>(null);
  const styles = useRef<HTMLSpanElement>(null);
  // Set by a person's action; the row's first drawing moves no focus.
  const moveFocus = useRef(false);

  // The styles read take the focus from the button they replace; a failure gives it back.
  useEffect(() => {
    if (busy || !moveFocus.current) return;
    moveFocus.current = false;
    keepFocus(styles.current ?? opener.current);
  }, [busy, result]);

  if (id === null) return <span className="muted">—</span>;

  // Escape closes the styles shown and goes back to the button that opened them.
  function onKey(e: KeyboardEvent) {
    if (e.key !== 'Escape' || !result) return;
    e.preventDefault();
    fetched.delete(cacheKey);
    setResult(undefined);
    moveFocus.current = true;
  }

  async function fetchStyles() {
    moveFocus.current = true;
    setBusy(true);
    let r: Fetched;
    try {
      r = { styles: await invoke<string[]>('fetch_release_styles', { userId, releaseId: String(id) }) };
    } catch (err) {
      r = { error: failure(`No se pudieron leer los estilos de la edición ${id}.`, err) };
    }
    fetched.set(cacheKey, r);
    setResult(r);
    setBusy(false);
  }

  return (
    <span className="row-lookups" data-testid="row-lookups" onKeyDown={onKey}>
      {result && 'styles' in result ? (
        <span data-testid="row-styles" title={result.styles.join(', ')} tabIndex={-1} ref={styles}>
          {result.styles.length ? result.styles.join(', ') : 'Sin estilos en Discogs'}
        </span>
      ) : (
        <button
          type="button"
          className="link-button"
          onClick={() => void fetchStyles()}
          disabled={busy}
          ref={opener}
          aria-label={`Consultar estilos en Discogs: ${row.title || id}`}
        >
          {busy ? 'Consultando…' : 'Estilos'}
        </button>
      )}
      {result && 'error' in result && (
        <span className="field-error" role="alert" data-testid="row-styles-error" title={failureLine(result.error)}>
          <FailureText failure={result.error} />
        </span>
      )}
      <Link href={`/trusted-raters/?release=${id}`} aria-label={`Valoraciones de confianza: ${row.title || id}`}>
        Valoraciones
      </Link>
    </span>
  );
}
