'use client';

import { useCallback, useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent } from 'react';

// Where keyboard focus goes once the control that held it is gone or disabled: without a new
// place, the next Tab starts again at the top of the page.

export function focusLost(): boolean {
  if (typeof document === 'undefined') return false;
  const e = document.activeElement as HTMLElement | null;
  return !e || e === document.body || !e.isConnected || (e as HTMLButtonElement).disabled === true;
}

// Moves focus to `el` only when it was lost: a person who went elsewhere meanwhile stays there.
// True when focus is where it should be.
export function keepFocus(el: HTMLElement | null | undefined): boolean {
  if (!el) return false;
  if (focusLost()) el.focus();
  return !focusLost();
}

// `focusAfter(find)`: once the page is drawn again, focus goes to what `find` returns; asked
// after every drawing until it is there and can take focus (a button may still be disabled).
export function useFocusAfter(): (find: () => HTMLElement | null | undefined) => void {
  const pending = useRef<(() => HTMLElement | null | undefined) | null>(null);
  useEffect(() => {
    const find = pending.current;
    if (find && keepFocus(find())) pending.current = null;
  });
  return useCallback((find) => {
    pending.current = find;
  }, []);
}

// A button of one row of a list (rows marked with `data-key`), by its text or its class.
export function rowButton(rowSelector: string, key: string, which: string): HTMLButtonElement | null {
  const row = Array.from(document.querySelectorAll<HTMLElement>(rowSelector)).find((r) => r.dataset.key === key);
  if (!row) return null;
  return Array.from(row.querySelectorAll('button')).find((b) => b.textContent?.trim() === which || b.classList.contains(which)) ?? null;
}

// After item `at` of a list went away: the item that took its place, else the last one.
export function nearestItem<T extends Element>(items: ArrayLike<T>, at: number): T | null {
  return items.length ? items[Math.min(Math.max(at, 0), items.length - 1)] : null;
}

const TABBABLE = 'a[href], button, input, select, textarea, [tabindex]';

function takesFocus(e: HTMLElement): boolean {
  const shown = typeof e.checkVisibility === 'function' ? e.checkVisibility() : !e.closest('[hidden]');
  return shown && !(e as HTMLButtonElement).disabled && e.tabIndex >= 0 && (e as HTMLInputElement).type !== 'hidden';
}

// Before `el` goes away: focus to the control after it (else the one before), as the next Tab
// from it would have gone.
export function focusBeside(el: HTMLElement | null | undefined) {
  if (!el) return;
  const all = Array.from(document.querySelectorAll<HTMLElement>(TABBABLE)).filter((e) => !el.contains(e) && takesFocus(e));
  const after = all.find((e) => el.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING);
  const before = all.filter((e) => el.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_PRECEDING).pop();
  (after ?? before)?.focus();
}

// Escape takes back what waits for a confirmation.
export function escapeCloses(close: () => void) {
  return (e: ReactKeyboardEvent) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    close();
  };
}

const ARROW_STEP: Record<string, number> = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 };

// An arrow key on a radio: the page moves the choice itself. WebKit's own move leaves the newly
// chosen radio without :focus-visible, so the ring a keyboard user follows would vanish.
export function arrowRadio(e: ReactKeyboardEvent<HTMLInputElement>) {
  const step = ARROW_STEP[e.key];
  if (!step || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
  const me = e.currentTarget;
  const group = Array.from(document.querySelectorAll<HTMLInputElement>('input[type=radio]')).filter(
    (r) => r.name === me.name && r.form === me.form && !r.disabled,
  );
  const at = group.indexOf(me);
  if (at < 0 || group.length < 2) return;
  e.preventDefault();
  const next = group[(at + step + group.length) % group.length];
  next.focus({ focusVisible: true } as FocusOptions);
  next.click();
}
