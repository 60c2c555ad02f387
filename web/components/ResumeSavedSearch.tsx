'use client';

import { useRouter } from 'next/navigation';
import { useEffect, useRef, useState } from 'react';
import { keepFocus } from '@/lib/focus';
import { buildFilters, defaultFilterForm } from '@/lib/filters';
import { invoke } from '@/lib/host';
import { remoteStartArgs } from '@/lib/remoteSession';
import { searchStore } from '@/lib/search';
import { failure, type Failure } from '@/lib/texts';
import type { SavedSearchDetail, SearchFilters } from '@/lib/types';

function storedFilters(state: unknown): SearchFilters {
  const f = state && typeof state === 'object' ? (state as Record<string, unknown>).filters : undefined;
  if (f && typeof f === 'object' && !Array.isArray(f)) return f as SearchFilters;
  // The host prefers the stored filters; these only stand in when it has none.
  const built = buildFilters(defaultFilterForm());
  return (built.ok ? built.filters : {}) as SearchFilters;
}

// Takes a saved search up again from where it stopped: a remote hybrid search on the search
// page, with the matches it already holds shown first; a Bandcamp search on its own page.
export function ResumeSavedSearch(props: {
  source: string;
  searchId: string;
  userId: string;
  onError: (message: Failure | string) => void;
}) {
  const router = useRouter();
  const [busy, setBusy] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const tried = useRef(false);

  // A resume that could not start gives the focus back to its button, enabled again.
  useEffect(() => {
    if (busy) tried.current = true;
    else if (tried.current) keepFocus(button.current);
  }, [busy]);

  async function resumeRemote() {
    const extra = remoteStartArgs(props.userId, props.searchId);
    if (!extra.ok) {
      props.onError(extra.error);
      return;
    }
    setBusy(true);
    try {
      const detail = await invoke<SavedSearchDetail>('load_saved_search', { searchId: props.searchId, userId: props.userId });
      const store = searchStore();
      const kept = Array.isArray(detail.items) ? detail.items : [];
      await store.start('remote', storedFilters(detail.resumeState), props.userId, extra.args, kept);
      const st = store.getState();
      if (st.phase === 'idle' && st.error) {
        props.onError(st.error);
        return;
      }
      router.push('/search/');
    } catch (err) {
      props.onError(failure('No se pudo reanudar la búsqueda guardada.', err));
    } finally {
      setBusy(false);
    }
  }

  function resume() {
    if (props.source === 'bandcamp') router.push(`/bandcamp/?resume=${encodeURIComponent(props.searchId)}`);
    else void resumeRemote();
  }

  return (
    <button type="button" disabled={busy} onClick={resume} ref={button}>
      {busy ? 'Reanudando…' : 'Reanudar'}
    </button>
  );
}
