import { useEffect, useState, type RefObject } from 'react';

// The one way a long table draws its rows: only those in view and a few either side, each row
// of the same height and placed by its index (the results table, a saved Bandcamp search).
export const ROW_HEIGHT = 56;
const OVERSCAN = 12;

// The rows in view, from the scroll offset: every row has the same height, so the window is
// arithmetic and costs nothing per row of the data, however many stream in. The row `keep` (the
// one that holds the focus) is drawn too wherever the view is, in its place among the others,
// so that the focus is never dropped with it and Tab goes on from there.
export function useRowWindow(scrollRef: RefObject<HTMLDivElement | null>, count: number, keep: number | null = null) {
  const [view, setView] = useState({ first: 0, shown: 1 });
  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const read = () => {
      const first = Math.floor(el.scrollTop / ROW_HEIGHT);
      const shown = Math.max(1, Math.ceil(el.clientHeight / ROW_HEIGHT) + 1);
      setView((v) => (v.first === first && v.shown === shown ? v : { first, shown }));
    };
    read();
    el.addEventListener('scroll', read, { passive: true });
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(read);
    resize?.observe(el);
    return () => {
      el.removeEventListener('scroll', read);
      resize?.disconnect();
    };
  }, [scrollRef]);
  const start = Math.max(0, Math.min(view.first, count - view.shown) - OVERSCAN);
  const end = Math.min(count, view.first + view.shown + OVERSCAN);
  return { start, end, drawn: drawnRows(start, end, keep !== null && keep < count ? keep : null) };
}

export function drawnRows(start: number, end: number, keep: number | null): number[] {
  const drawn: number[] = [];
  if (keep !== null && keep < start) drawn.push(keep);
  for (let i = start; i < end; i++) drawn.push(i);
  if (keep !== null && keep >= end) drawn.push(keep);
  return drawn;
}
