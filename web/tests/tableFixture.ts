import { afterAll, beforeAll } from 'vitest';
import { toRelease } from '@/lib/release';
import type { ResultRow } from '@/lib/types';
import { release } from './fakeHost';

// jsdom lays nothing out: while the file's tests run, every element has the size of the
// table's viewport.
export function layOutAsTheTableViewport() {
  const VIEW = { offsetHeight: 560, offsetWidth: 1200, clientHeight: 560, clientWidth: 1200 };
  const saved: Record<string, PropertyDescriptor | undefined> = {};
  beforeAll(() => {
    for (const [k, v] of Object.entries(VIEW)) {
      saved[k] = Object.getOwnPropertyDescriptor(HTMLElement.prototype, k);
      Object.defineProperty(HTMLElement.prototype, k, { configurable: true, get: () => v });
    }
  });
  afterAll(() => {
    for (const [k, d] of Object.entries(saved)) if (d) Object.defineProperty(HTMLElement.prototype, k, d);
  });
}

export function rows(n: number): ResultRow[] {
  return Array.from({ length: n }, (_, i) => ({ ...toRelease(release(i + 1)), idx: i + 1 }));
}
