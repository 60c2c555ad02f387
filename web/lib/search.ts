'use client';

import { useSyncExternalStore } from 'react';
import { invoke, listen } from './host';
import { sessionToken } from './remoteSession';
import { IDLE, createSearchStore, type SearchState, type SearchStore } from './searchStore';

let store: SearchStore | null = null;

// One search at a time per window; it outlives page changes inside the interface.
export function searchStore(): SearchStore {
  if (!store) store = createSearchStore({ invoke, listen, sessionToken });
  return store;
}

export function useSearchState(): SearchState {
  const s = searchStore();
  return useSyncExternalStore(s.subscribe, s.getState, () => IDLE);
}
