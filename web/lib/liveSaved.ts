// The saved searches that a run started from this window is working on now. A second run on one
// of them would race the first, so only the others are offered for resume.
import type { SearchEvent, SearchEventName } from './host';

type Listen = (name: SearchEventName, handler: (e: SearchEvent) => void) => () => void;

const live = new Map<string, () => void>();

// The run's own end takes the mark away, also when the page that started it is gone by then.
export function markLive(savedId: string, searchId: string, event: SearchEventName, listen: Listen): void {
  endLive(savedId);
  const off = listen(event, (e) => {
    if (e.search_id === searchId && e.event === 'done') endLive(savedId);
  });
  live.set(savedId, off);
}

export function endLive(savedId: string): void {
  const off = live.get(savedId);
  live.delete(savedId);
  try {
    off?.();
  } catch {
    // The listener is gone either way.
  }
}

export function isLive(savedId: string): boolean {
  return live.has(savedId);
}

// Interrupted, failed, or left "running" by a run that no longer goes on (the program closed
// during it). A completed search has nothing left to do.
export function canResume(status: string, liveHere: boolean): boolean {
  return !liveHere && (status === 'aborted' || status === 'failed' || status === 'running');
}
