import type { SearchEvent, SearchEventName, TovenalBridge } from '@/lib/host';

type Handler = (args: Record<string, unknown>) => unknown;

// A stand-in for the window's bridge: scripted replies per command, recorded calls, events on demand.
export interface FakeHost {
  calls: Array<{ name: string; args: Record<string, unknown> }>;
  on(name: string, handler: Handler): void;
  emit(eventName: SearchEventName, event: SearchEvent): void;
  listenerCount(eventName: SearchEventName): number;
}

export function installFakeHost(): FakeHost {
  const handlers = new Map<string, Handler>();
  const listeners = new Map<string, Set<(e: SearchEvent) => void>>();
  const calls: FakeHost['calls'] = [];
  const bridge: TovenalBridge = {
    invoke(name, args) {
      // The real bridge serialises the arguments; so does the fake, so non-JSON values show up.
      const sent = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
      calls.push({ name, args: sent });
      const h = handlers.get(name);
      if (!h) return Promise.reject(`Command ${name} not found`);
      try {
        return Promise.resolve(h(sent));
      } catch (e) {
        return Promise.reject(typeof e === 'string' ? e : (e as Error).message);
      }
    },
    listen(eventName, handler) {
      let set = listeners.get(eventName);
      if (!set) listeners.set(eventName, (set = new Set()));
      set.add(handler);
      return () => set!.delete(handler);
    },
  };
  window.__TOVENAL__ = bridge;
  return {
    calls,
    on: (name, h) => void handlers.set(name, h),
    emit(eventName, event) {
      for (const l of [...(listeners.get(eventName) ?? [])]) l(event);
    },
    listenerCount: (eventName) => listeners.get(eventName)?.size ?? 0,
  };
}

export function release(i: number, over: Record<string, unknown> = {}) {
  return {
    artist: `Artista ${i}`,
    condition: null,
    country: i % 2 ? 'Spain' : 'UK',
    formats: ['lp', 'vinyl'],
    genres: ['Electronic'],
    has_youtube: i % 3 === 0,
    have: i * 3,
    listing_id: null,
    lowest_price: i % 5 === 0 ? null : i + 0.5,
    num_for_sale: i % 7,
    rating: null,
    release_id: 1000 + i,
    styles: ['House'],
    thumb: `https://i.discogs.com/thumb-${i}.jpg`,
    title: `Disco ${i}`,
    unchanged: false,
    uri: `https://www.discogs.com/release/${1000 + i}`,
    version_count: null,
    want: i * 2,
    year: 1970 + (i % 50),
    ...over,
  };
}
