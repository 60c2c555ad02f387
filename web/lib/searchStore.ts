import { followSearch } from './followSearch';
import type { SearchEvent, SearchEventName } from './host';
import { endLive, markLive } from './liveSaved';
import { RENEWAL_MESSAGE } from './remoteSession';
import { sharedValues, toRow, type SharedValues } from './release';
import { readEnd, readProgress, type SearchEnd, type SearchProgress } from './searchEvents';
import { failure, type Failure } from './texts';
import type { ResultRow, SearchFilters } from './types';
import { num, obj } from './values';

export type SearchSource = 'catalog' | 'discogs' | 'hybrid' | 'remote';

export const START_COMMAND: Record<SearchSource, string> = {
  catalog: 'start_catalog_search',
  discogs: 'start_discogs_search',
  hybrid: 'start_hybrid_search',
  remote: 'start_remote_hybrid_search',
};

export type { SearchEnd, SearchProgress };

export type SearchPhase = 'idle' | 'starting' | 'running' | 'cancelling' | 'done';

export interface SearchState {
  phase: SearchPhase;
  source: SearchSource | null;
  searchId: string | null;
  rows: ResultRow[];
  progress: SearchProgress | null;
  end: SearchEnd | null;
  // A command that failed (start or cancel), with the host's text.
  error: Failure | null;
  startedAt: number | null;
  endedAt: number | null;
  // The saved search a remote run works on, once known.
  savedSearchId: string | null;
}

export interface SearchDeps {
  invoke: (name: string, args: Record<string, unknown>) => Promise<unknown>;
  listen: (name: SearchEventName, handler: (e: SearchEvent) => void) => () => void;
  now?: () => number;
  // Runs fn soon; rows and progress reach the page in batches, not one render per event.
  schedule?: (fn: () => void) => void;
  // The current backend session token, handed to a remote search that renews its session.
  sessionToken?: () => string;
}

export interface SearchStore {
  getState(): SearchState;
  subscribe(listener: () => void): () => void;
  // `extra`: further arguments of the start command (the remote search's address and session).
  // `kept`: the items a resumed search already holds, shown before those of the new run.
  start(
    source: SearchSource,
    filters: SearchFilters,
    userId: string,
    extra?: Record<string, unknown>,
    kept?: readonly unknown[],
  ): Promise<void>;
  cancel(): Promise<void>;
  // Stops waiting for a search whose end never arrives; the host may still be running it.
  abandon(): void;
  clear(): void;
}

export const IDLE: SearchState = {
  phase: 'idle',
  source: null,
  searchId: null,
  rows: [],
  progress: null,
  end: null,
  error: null,
  startedAt: null,
  endedAt: null,
  savedSearchId: null,
};

export function createSearchStore(deps: SearchDeps): SearchStore {
  const now = deps.now ?? (() => Date.now());
  const schedule = deps.schedule ?? ((fn: () => void) => void setTimeout(fn, 80));
  const listeners = new Set<() => void>();
  let state: SearchState = IDLE;
  let generation = 0;
  let unlisten: (() => void) | null = null;
  let pendingRows: ResultRow[] = [];
  let shared: SharedValues = sharedValues();
  // The last status since the flush, read only then: a search sends one after every row. With
  // the last total of the statuses since, which a status without one keeps.
  let pendingStatus: Record<string, unknown> | null = null;
  let pendingTotal: number | null = null;
  let flushScheduled = false;

  // Read through a call: the state changes across awaits, which narrowing cannot see.
  const current = (): SearchState => state;

  function set(next: SearchState) {
    state = next;
    for (const l of listeners) l();
  }

  function stopListening() {
    const u = unlisten;
    unlisten = null;
    u?.();
  }

  function flush() {
    flushScheduled = false;
    if (pendingRows.length === 0 && !pendingStatus) return;
    const rows = pendingRows.length ? state.rows.concat(pendingRows) : state.rows;
    let progress = state.progress;
    if (pendingStatus) {
      progress = readProgress(pendingStatus, state.progress);
      progress.totalItems = pendingTotal ?? progress.totalItems;
    }
    pendingRows = [];
    pendingStatus = null;
    pendingTotal = null;
    set({ ...state, rows, progress });
  }

  function requestFlush() {
    if (!flushScheduled) {
      flushScheduled = true;
      schedule(flush);
    }
  }

  function apply(e: SearchEvent) {
    if (e.event === 'item') {
      const p = obj(e.payload);
      const idx = num(p.idx) ?? state.rows.length + pendingRows.length + 1;
      pendingRows.push(toRow(p.card, idx, shared));
      requestFlush();
    } else if (e.event === 'status') {
      const p = obj(e.payload);
      pendingStatus = p;
      pendingTotal = num(p.total_items) ?? pendingTotal;
      if (p.message === RENEWAL_MESSAGE && state.searchId) {
        // The search waits for a fresh token: hand over the current one at once.
        const authToken = deps.sessionToken ? deps.sessionToken() : '';
        void deps.invoke('update_discogs_search_auth_token', { searchId: state.searchId, authToken }).catch(() => {});
      }
      requestFlush();
    } else if (e.event === 'done') {
      flush();
      stopListening();
      if (state.savedSearchId) endLive(state.savedSearchId);
      set({ ...state, phase: 'done', end: readEnd(e.payload), endedAt: now() });
    }
  }

  // The saved search of a remote run: given when resumed, else the one the start just created.
  async function followSaved(gen: number, searchId: string, userId: string, resumeId: unknown) {
    let savedId = typeof resumeId === 'string' && resumeId ? resumeId : null;
    if (!savedId) {
      try {
        const found = await deps.invoke('find_running_saved_search', { userId, source: 'discogs' });
        savedId = typeof found === 'string' && found ? found : null;
      } catch {
        savedId = null;
      }
    }
    const cur = current();
    if (!savedId || gen !== generation || cur.searchId !== searchId || cur.phase === 'done' || cur.phase === 'idle') return;
    markLive(savedId, searchId, 'discogs-search', deps.listen);
    set({ ...cur, savedSearchId: savedId });
  }

  async function start(
    source: SearchSource,
    filters: SearchFilters,
    userId: string,
    extra?: Record<string, unknown>,
    kept?: readonly unknown[],
  ) {
    if (state.phase === 'starting' || state.phase === 'running' || state.phase === 'cancelling') {
      throw new Error('Ya hay una búsqueda en curso: cancélala antes de empezar otra.');
    }
    const gen = ++generation;
    stopListening();
    pendingRows = [];
    shared = sharedValues();
    pendingStatus = null;
    pendingTotal = null;
    const keptRows = (kept ?? []).map((card, i) => toRow(card, i + 1, shared));
    set({ ...IDLE, phase: 'starting', source, rows: keptRows, startedAt: now() });
    const follow = followSearch(
      (h) => deps.listen('discogs-search', h),
      async () => {
        const id = await deps.invoke(START_COMMAND[source], { filters, userId, ...extra });
        if (typeof id !== 'string' || id === '') throw new Error('El programa no devolvió un identificador de búsqueda.');
        if (gen === generation) set({ ...state, phase: 'running', searchId: id });
        return id;
      },
      apply,
    );
    unlisten = follow.stop;
    try {
      const id = await follow.started;
      if (source === 'remote') void followSaved(gen, id, userId, extra?.resumeSearchId);
    } catch (err) {
      if (gen !== generation) return;
      stopListening();
      // A refused resume shows nothing of the search it did not take up.
      set({ ...state, phase: 'idle', rows: [], error: failure('No se pudo iniciar la búsqueda.', err) });
    }
  }

  async function cancel() {
    if (state.phase !== 'running' || !state.searchId) return;
    const searchId = state.searchId;
    set({ ...state, phase: 'cancelling', error: null });
    try {
      await deps.invoke('cancel_discogs_search', { searchId });
    } catch (err) {
      const cur = current();
      if (cur.searchId === searchId && cur.phase === 'cancelling') {
        set({ ...state, phase: 'running', error: failure('No se pudo cancelar la búsqueda.', err) });
      }
    }
  }

  function abandon() {
    if (state.phase !== 'cancelling' && state.phase !== 'running') return;
    generation++;
    flush();
    stopListening();
    set({ ...state, phase: 'done', end: { reason: 'abandoned', message: null, found: null, processed: null, unchecked: null }, endedAt: now() });
  }

  function clear() {
    if (state.phase === 'starting' || state.phase === 'running' || state.phase === 'cancelling') return;
    generation++;
    stopListening();
    set(IDLE);
  }

  return {
    getState: () => state,
    subscribe(l) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    start,
    cancel,
    abandon,
    clear,
  };
}
