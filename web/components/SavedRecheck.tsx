'use client';

import { useState } from 'react';
import { ErrorBox, FailureText, Notice } from '@/components/Alert';
import { ProgressStatus } from '@/components/ProgressStatus';
import { ResultsTable } from '@/components/ResultsTable';
import { followSearch } from '@/lib/followSearch';
import { invoke, listen, type SearchEvent } from '@/lib/host';
import { itemCount } from '@/lib/progress';
import { applySavedCheckEvent, newSavedCheck, type SavedCheck } from '@/lib/savedCheck';
import { toCandidate, type SavedListing } from '@/lib/sellers';
import { failure, type Failure } from '@/lib/texts';
import type { SearchFilters } from '@/lib/types';

// Starts the re-check of the saved listings and follows its events; `onError` gets a refused start.
export function useSavedRecheck(userId: string, saved: SavedListing[], onError: (message: Failure) => void) {
  const [check, setCheck] = useState<SavedCheck | null>(null);

  async function recheck(filters: SearchFilters) {
    // The listings as they were sent: the events name them by their position and release.
    const sent = saved;
    let current: SavedCheck | null = null;
    const onEvent = (e: SearchEvent) => {
      current = applySavedCheckEvent(current ?? newSavedCheck(e.search_id), e, sent);
      setCheck(current);
      if (e.event === 'done') follow.stop();
    };
    const follow = followSearch(
      (h) => listen('discogs-search', h),
      async () => {
        const id = await invoke<string>('verify_saved_seller_releases', { filters, userId, candidates: sent.map(toCandidate) });
        current = newSavedCheck(id);
        setCheck(current);
        return id;
      },
      onEvent,
    );
    try {
      await follow.started;
    } catch (e) {
      onError(failure('No se pudo empezar la comprobación de los anuncios guardados.', e));
    }
  }

  return { check, recheck, clear: () => setCheck(null) };
}

export function SavedRecheckResult({ check }: { check: SavedCheck }) {
  return (
    <div data-testid="recheck-result">
      {check.failed ? (
        <ErrorBox message={check.failed} />
      ) : check.end ? (
        <Notice tone="ok">{check.end}</Notice>
      ) : (
        <ProgressStatus runKey={check.id} count={itemCount(check.processed, check.total)} className="progress muted">
          Comprobando…
        </ProgressStatus>
      )}
      {check.unchecked.length > 0 && (
        <div className="skipped-candidates" data-testid="recheck-unchecked">
          <p>No se pudieron comprobar:</p>
          <ul>
            {check.unchecked.map((u, i) => (
              <li key={i}>
                <FailureText failure={{ lead: `${u.title}: no se pudo comprobar.`, detail: u.message }} />
              </li>
            ))}
          </ul>
        </div>
      )}
      <ResultsTable rows={check.rows} height={240} />
    </div>
  );
}
