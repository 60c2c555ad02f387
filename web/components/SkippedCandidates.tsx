'use client';

import { useEffect, useState } from 'react';
import { FailureText } from '@/components/Alert';
import { listen } from '@/lib/host';

// The searches that complete catalogue candidates live end the status of a candidate that
// Discogs did not return with this sentence; the next status replaces the progress line, so
// these are kept here as they arrive.
const SKIPPED_END = 'Se sigue con el resto.';
const SHOWN = 100;
const RELEASE = /no devolvio (\d+):/;

// Our sentence for the host's line, which follows as the detail.
function skippedLead(line: string): string {
  const id = RELEASE.exec(line)?.[1];
  return id ? `No se pudieron leer los datos de Discogs de la edición ${id}; se sigue con el resto.` : 'No se pudieron leer los datos de Discogs de un candidato; se sigue con el resto.';
}

// The candidates of `searchId` that were skipped. Listens only while `listening`, so pages
// without such a search leave the channel to the search itself.
export function SkippedCandidates({ searchId, listening }: { searchId: string | null; listening: boolean }) {
  // By search id: the first lines may arrive before the start command has answered the id.
  const [skipped, setSkipped] = useState<Record<string, string[]>>({});

  // Lines of earlier searches are of no more use once a new one has its id.
  useEffect(() => {
    if (searchId) setSkipped((prev) => (Object.keys(prev).every((id) => id === searchId) ? prev : { [searchId]: prev[searchId] ?? [] }));
  }, [searchId]);

  useEffect(() => {
    if (!listening) return;
    let off: (() => void) | null = null;
    try {
      off = listen('discogs-search', (e) => {
        if (!e || e.event !== 'status') return;
        const message = (e.payload as { message?: unknown } | null)?.message;
        if (typeof message !== 'string' || !message.endsWith(SKIPPED_END)) return;
        setSkipped((prev) => ({ ...prev, [e.search_id]: [...(prev[e.search_id] ?? []), message] }));
      });
    } catch {
      // Without the host there is nothing to listen to.
    }
    return () => off?.();
  }, [listening]);

  const lines = (searchId && skipped[searchId]) || [];
  if (lines.length === 0) return null;
  return (
    <details className="skipped-candidates" open data-testid="skipped-candidates">
      <summary>
        {lines.length === 1 ? '1 candidato' : `${lines.length} candidatos`} sin datos de Discogs
        {lines.length > SHOWN ? ` (se muestran los últimos ${SHOWN})` : ''}
      </summary>
      <ul>
        {lines.slice(-SHOWN).map((line, i) => (
          <li key={i}>
            <FailureText failure={{ lead: skippedLead(line), detail: line }} />
          </li>
        ))}
      </ul>
    </details>
  );
}
