// Following one search's events. The listener goes up before the start command: the host may
// send the first events before the command answers with the id, so they wait here until the id
// is known and are then handed on in their order; other searches' events are dropped.
import type { SearchEvent } from './host';

// Listens with the handler and returns the call that stops listening.
export type SearchChannel = (handler: (e: SearchEvent) => void) => () => void;

export interface FollowedSearch {
  // The id, once the start has answered and the early events are handed on. Rejects with the
  // error of the listener or of the start; nothing is listened to then.
  started: Promise<string>;
  // Stops listening; no event is handed on after it, not even an early one still waiting.
  stop(): void;
}

// `start` runs the start command and returns the id; what it does before returning happens
// before any event reaches `onEvent`.
export function followSearch(
  channel: SearchChannel,
  start: () => Promise<string>,
  onEvent: (e: SearchEvent) => void,
): FollowedSearch {
  let id: string | null = null;
  let stopped = false;
  let early: SearchEvent[] = [];
  let off: (() => void) | null = null;

  const stop = () => {
    stopped = true;
    early = [];
    const u = off;
    off = null;
    try {
      u?.();
    } catch {
      // The listener is gone either way.
    }
  };

  // Async, so a listener that cannot be set up rejects `started` like a failed start.
  const run = async (): Promise<string> => {
    off = channel((e) => {
      if (stopped || !e || typeof e !== 'object') return;
      if (id === null) early.push(e);
      else if (e.search_id === id) onEvent(e);
    });
    let got: string;
    try {
      got = await start();
    } catch (err) {
      stop();
      throw err;
    }
    const waiting = early;
    early = [];
    id = got;
    for (const e of waiting) {
      if (stopped) break;
      if (e.search_id === got) onEvent(e);
    }
    return got;
  };

  return { started: run(), stop };
}
