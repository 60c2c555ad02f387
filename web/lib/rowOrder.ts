// The order of a sorted table: indices into its rows, never copies of them. Each column's sort
// keys are read once for the rows they are of (text lowered once, not at every comparison), so
// sorting 40,000 rows costs one pass over them and a sort of numbers; rows that stream in at the
// end are sorted alone and merged into the order already made.

export type SortKey = string | number | null;

export interface SortColumn<T> {
  id: string;
  value: (row: T, index: number) => unknown;
  // Text compares lowered, as a person reads it; anything else as a number, a missing value last.
  text: boolean;
}

export interface RowOrder<T> {
  rows: T[];
  keys: Map<string, SortKey[]>;
  column: string;
  desc: boolean;
  order: number[];
}

function keyOf(v: unknown, text: boolean): SortKey {
  if (text) return v === null || v === undefined ? '' : String(v).toLowerCase();
  if (typeof v === 'boolean') return v ? 1 : 0;
  return typeof v === 'number' && !Number.isNaN(v) ? v : null;
}

// The rows of `prev` still first, in place: more of the same search.
function sameStart<T>(prev: RowOrder<T>, rows: T[]): boolean {
  if (prev.rows === rows) return true;
  if (rows.length < prev.rows.length) return false;
  for (let i = 0; i < prev.rows.length; i++) if (prev.rows[i] !== rows[i]) return false;
  return true;
}

// Missing values last whichever the direction; equal keys keep the order the rows came in.
function comparer(k: SortKey[], desc: boolean): (a: number, b: number) => number {
  const dir = desc ? -1 : 1;
  return (a, b) => {
    const x = k[a];
    const y = k[b];
    if (x === y) return a - b;
    if (x === null) return 1;
    if (y === null) return -1;
    return x < y ? -dir : x > y ? dir : a - b;
  };
}

function merge(a: number[], b: number[], cmp: (x: number, y: number) => number): number[] {
  const out = new Array<number>(a.length + b.length);
  let i = 0;
  let j = 0;
  let o = 0;
  while (i < a.length && j < b.length) out[o++] = cmp(a[i], b[j]) <= 0 ? a[i++] : b[j++];
  while (i < a.length) out[o++] = a[i++];
  while (j < b.length) out[o++] = b[j++];
  return out;
}

export function orderRows<T>(prev: RowOrder<T> | null, rows: T[], column: SortColumn<T>, desc: boolean): RowOrder<T> {
  const kept = prev !== null && sameStart(prev, rows);
  if (kept && prev.rows === rows && prev.column === column.id && prev.desc === desc) return prev;
  const keys = kept ? prev.keys : new Map<string, SortKey[]>();
  let k = keys.get(column.id);
  if (!k) keys.set(column.id, (k = []));
  const had = k.length;
  for (let i = had; i < rows.length; i++) k.push(keyOf(column.value(rows[i], i), column.text));
  const cmp = comparer(k, desc);
  let order: number[];
  if (kept && prev.column === column.id && prev.desc === desc) {
    const tail: number[] = [];
    for (let i = prev.rows.length; i < rows.length; i++) tail.push(i);
    order = merge(prev.order, tail.sort(cmp), cmp);
  } else {
    order = Array.from({ length: rows.length }, (_, i) => i).sort(cmp);
  }
  return { rows, keys, column: column.id, desc, order };
}
