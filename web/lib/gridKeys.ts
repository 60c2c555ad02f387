'use client';

import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { ROW_HEIGHT } from '@/lib/rowWindow';

// The keys of a long table whose rows are drawn only near the view (lib/rowWindow.ts). Left to
// the engine, Page Down scrolls the focused row out of the drawn ones and the focus falls to
// <body>. As in a data grid, the keys move the focus with the view instead, onto a row in view,
// and the focused row stays drawn wherever the view goes.

// The row a key moves the focus to from row `at` of `count`, with `page` rows in view; null for
// a key the table leaves to the engine.
export function targetRow(key: string, shift: boolean, at: number, count: number, page: number): number | null {
  let to: number;
  switch (key) {
    case 'ArrowDown': to = at + 1; break;
    case 'ArrowUp': to = at - 1; break;
    case 'PageDown': to = at + page; break;
    case 'PageUp': to = at - page; break;
    case ' ': to = shift ? at - page : at + page; break;
    case 'Home': to = 0; break;
    case 'End': to = count - 1; break;
    default: return null;
  }
  return Math.max(0, Math.min(count - 1, to));
}

// What of the table is in view: the scroll offset and its end, the box's height, the sticky
// header that covers the top of it, and where the first row starts.
export interface TableView {
  top: number;
  end: number;
  height: number;
  header: number;
  bodyTop: number;
}

// The rows wholly in view below the header: what Page Down moves by.
export function pageRows(v: TableView): number {
  return Math.max(1, Math.floor((v.height - v.header) / ROW_HEIGHT));
}

// The first row wholly in view.
export function firstInView(v: TableView): number {
  return Math.max(0, Math.ceil((v.top + v.header - v.bodyTop) / ROW_HEIGHT));
}

// The scroll offset once the focus went from row `from` to row `to`: a page key moves the view as
// far as the focus, so the row keeps its place on screen; any key then shows the row whole.
export function viewTop(from: number, to: number, paged: boolean, v: TableView): number {
  let top = paged ? v.top + (to - from) * ROW_HEIGHT : v.top;
  const rowTop = v.bodyTop + to * ROW_HEIGHT;
  if (rowTop < top + v.header) top = rowTop - v.header;
  if (rowTop + ROW_HEIGHT > top + v.height) top = rowTop + ROW_HEIGHT - v.height;
  return Math.max(0, Math.min(v.end, top));
}

const ROW = 'tbody tr[aria-rowindex]';

// Rows carry their place in `aria-rowindex`, counting the header row as the first.
function rowIndex(tr: Element): number {
  return Number(tr.getAttribute('aria-rowindex')) - 2;
}

function tableView(el: HTMLElement): TableView {
  const box = el.getBoundingClientRect();
  const head = el.querySelector('thead')?.getBoundingClientRect();
  const body = el.querySelector('tbody')?.getBoundingClientRect();
  return {
    top: el.scrollTop,
    end: Math.max(0, el.scrollHeight - el.clientHeight),
    height: el.clientHeight,
    header: head ? head.height : 0,
    bodyTop: body ? body.top - box.top - el.clientTop + el.scrollTop : 0,
  };
}

function isField(e: HTMLElement): boolean {
  return e.isContentEditable || e instanceof HTMLInputElement || e instanceof HTMLTextAreaElement || e instanceof HTMLSelectElement;
}

const CONTROL = 'a[href], button:not([disabled]), [tabindex]';

// `useTableKeys(scrollRef, count)`: the table's scrolling box takes the keys; answers the row
// that holds the focus, which the row window keeps drawn.
export function useTableKeys(scrollRef: RefObject<HTMLElement | null>, count: number): number | null {
  const [focused, setFocused] = useState<number | null>(null);
  // The row and the column the focus goes to once that row is drawn.
  const pending = useRef<{ row: number; column: number } | null>(null);
  const countRef = useRef(count);
  countRef.current = count;

  const moveFocus = () => {
    const el = scrollRef.current;
    const want = pending.current;
    if (!el || !want) return;
    const tr = el.querySelector<HTMLElement>(`${ROW}[aria-rowindex="${want.row + 2}"]`);
    if (!tr) return;
    pending.current = null;
    // The same control of the new row when it has one, else the row itself.
    const target = (want.column >= 0 ? tr.children[want.column]?.querySelector<HTMLElement>(CONTROL) : null) ?? tr;
    target.focus({ preventScroll: true, focusVisible: true } as FocusOptions);
  };
  useLayoutEffect(moveFocus);

  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const onKey = (e: KeyboardEvent) => {
      const t = e.target as HTMLElement;
      if (e.defaultPrevented || e.altKey || e.metaKey || isField(t)) return;
      // With Ctrl only Home and End, to the table's ends as alone; with Shift only Space.
      if (e.ctrlKey && e.key !== 'Home' && e.key !== 'End') return;
      if (e.shiftKey && e.key !== ' ') return;
      // Space presses a button; on a row or a link it pages, as it would scroll the box.
      if (e.key === ' ' && t instanceof HTMLButtonElement) return;
      const tr = t.closest(ROW);
      // Keys on the header's buttons stay theirs; a click on the box's free space lets its keys
      // go on from the first row in view.
      if (!(tr && el.contains(tr)) && t !== el) return;
      const n = countRef.current;
      const v = tableView(el);
      const from = Math.min(n - 1, tr ? rowIndex(tr) : firstInView(v));
      const to = n > 0 ? targetRow(e.key, e.shiftKey, from, n, pageRows(v)) : null;
      if (to === null) return;
      e.preventDefault();
      el.scrollTop = viewTop(from, to, e.key !== 'ArrowDown' && e.key !== 'ArrowUp', v);
      const cell = tr && t !== tr ? t.closest('td') : null;
      pending.current = { row: to, column: cell ? Array.prototype.indexOf.call(tr!.children, cell) : -1 };
      setFocused(to);
      moveFocus();
    };
    const onFocusIn = (e: FocusEvent) => {
      const tr = (e.target as HTMLElement).closest(ROW);
      setFocused(tr && el.contains(tr) ? rowIndex(tr) : null);
    };
    // A focus that left for another place lets its row go; one lost with the window's focus or
    // a drawing does not.
    const onFocusOut = (e: FocusEvent) => {
      const next = e.relatedTarget as Node | null;
      if (next && !el.contains(next)) setFocused(null);
    };
    el.addEventListener('keydown', onKey);
    el.addEventListener('focusin', onFocusIn);
    el.addEventListener('focusout', onFocusOut);
    return () => {
      el.removeEventListener('keydown', onKey);
      el.removeEventListener('focusin', onFocusIn);
      el.removeEventListener('focusout', onFocusOut);
    };
  }, [scrollRef]);

  return focused !== null && focused < count ? focused : null;
}
