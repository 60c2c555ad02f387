'use client';

import { useEffect, useRef, type ReactNode } from 'react';

// The page scrolls inside <main> so that the top bar stays put. The engine only scrolls by
// keyboard the box that holds the focus, so with the focus on <body> (after a click on empty
// space or a page load) or on a top-bar link, Page Down and the arrows would scroll nothing:
// those keys scroll the content here instead, as they scroll a page whose document scrolls.
const LINE = 40;

export function scrollTarget(key: string, shift: boolean, top: number, view: number, full: number): number | null {
  const page = Math.max(view * 0.875, view - LINE);
  switch (key) {
    case 'PageDown': return top + page;
    case 'PageUp': return top - page;
    case ' ': return shift ? top - page : top + page;
    case 'ArrowDown': return top + LINE;
    case 'ArrowUp': return top - LINE;
    case 'Home': return 0;
    case 'End': return full;
    default: return null;
  }
}

function outsideFocus(target: EventTarget | null, main: HTMLElement): boolean {
  if (target === document.body || target === document.documentElement) return true;
  // A link does nothing with these keys; a button, a field or anything inside the content does.
  return target instanceof HTMLAnchorElement && !main.contains(target);
}

export function ContentPane({ children }: { children: ReactNode }) {
  const ref = useRef<HTMLElement>(null);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const main = ref.current;
      if (!main || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey || !outsideFocus(e.target, main)) return;
      // Shift with Space goes back a page; other shifted keys are the engine's.
      if (e.shiftKey && e.key !== ' ') return;
      const to = scrollTarget(e.key, e.shiftKey, main.scrollTop, main.clientHeight, main.scrollHeight);
      if (to === null) return;
      e.preventDefault();
      main.scrollTo({ top: to });
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);
  return (
    <main className="content" ref={ref}>
      {children}
    </main>
  );
}
