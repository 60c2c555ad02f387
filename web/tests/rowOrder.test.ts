import { describe, expect, it } from 'vitest';
import { orderRows, type RowOrder, type SortColumn } from '@/lib/rowOrder';

interface R {
  n: number | null;
  t: string;
}

// The order a person expects: missing numbers last in both directions, text by its lowered form,
// equal keys in the order the rows came in.
function expected(rows: R[], text: boolean, desc: boolean): number[] {
  const idx = rows.map((_, i) => i);
  return idx.sort((a, b) => {
    const x = text ? rows[a].t.toLowerCase() : rows[a].n;
    const y = text ? rows[b].t.toLowerCase() : rows[b].n;
    if (x === y) return a - b;
    if (x === null) return 1;
    if (y === null) return -1;
    return (x < y ? -1 : 1) * (desc ? -1 : 1);
  });
}

function rows(n: number, seed: number): R[] {
  return Array.from({ length: n }, (_, i) => {
    const v = (i * 7919 + seed * 104729) % 23;
    return { n: v === 5 ? null : v, t: ['b', 'B', 'a', 'Á', 'c', ''][v % 6] };
  });
}

describe('orderRows', () => {
  it.each([
    ['numbers ascending', false, false],
    ['numbers descending', false, true],
    ['text ascending', true, false],
    ['text descending', true, true],
  ])('orders %s, and rows streaming in merged into the order already made', (_, text, desc) => {
    const col: SortColumn<R> = { id: text ? 't' : 'n', value: (r) => (text ? r.t : r.n), text };
    let data = rows(40, 1);
    let o: RowOrder<R> | null = orderRows(null, data, col, desc);
    expect(o.order).toEqual(expected(data, text, desc));
    for (const more of [1, 17, 0, 60]) {
      data = data.concat(rows(more, data.length));
      o = orderRows(o, data, col, desc);
      expect(o.order).toEqual(expected(data, text, desc));
    }
  });

  it('reads each column key once for the rows it is of, and again for other rows', () => {
    let reads = 0;
    const col = (id: string): SortColumn<R> => ({ id, value: (r) => (reads++, r.n), text: false });
    const data = rows(500, 2);
    let o = orderRows(null, data, col('n'), true);
    o = orderRows(o, data, col('n'), false);
    o = orderRows(o, data, col('m'), true);
    o = orderRows(o, data, col('n'), true);
    expect(reads).toBe(1000);
    const grown = data.concat(rows(10, 3));
    o = orderRows(o, grown, col('n'), true);
    expect(reads).toBe(1010);
    expect(orderRows(o, grown, col('n'), true)).toBe(o);
    // Another list of the same length is not more of the same rows.
    orderRows(o, rows(510, 4), col('n'), true);
    expect(reads).toBe(1520);
  });
});
