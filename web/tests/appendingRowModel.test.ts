import { createTable, getSortedRowModel, type SortingState, type Table, type TableState } from '@tanstack/react-table';
import { describe, expect, it } from 'vitest';
import { appendingCoreRowModel } from '@/lib/appendingRowModel';

interface Item {
  n: number;
}

const items = (from: number, to: number): Item[] => Array.from({ length: to - from }, (_, i) => ({ n: from + i }));

function tableOf(data: Item[], sorting: SortingState = []): Table<Item> {
  let state: Partial<TableState> = { sorting, columnPinning: {}, columnVisibility: {}, columnOrder: [] };
  return createTable<Item>({
    data,
    columns: [{ id: 'n', accessorKey: 'n' }],
    state,
    onStateChange: (u) => {
      state = typeof u === 'function' ? u(state as TableState) : u;
    },
    renderFallbackValue: null,
    getCoreRowModel: appendingCoreRowModel(),
    getSortedRowModel: getSortedRowModel(),
  });
}

function setData(table: Table<Item>, data: Item[]) {
  table.setOptions((o) => ({ ...o, data }));
}

describe('appendingCoreRowModel', () => {
  const first = items(0, 5);
  const cases: Array<{ name: string; next: Item[]; kept: number }> = [
    { name: 'rows appended at the end keep the rows made before', next: first.concat(items(5, 9)), kept: 5 },
    { name: 'the same data keeps every row', next: first.slice(), kept: 5 },
    { name: 'other data of the same length is made afresh', next: items(0, 5), kept: 0 },
    { name: 'a changed row in the middle makes all afresh', next: [...first.slice(0, 2), { n: 99 }, ...first.slice(3), ...items(5, 7)], kept: 0 },
    { name: 'fewer rows (a new search) are made afresh', next: first.slice(0, 2), kept: 0 },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const table = tableOf(first);
      const before = table.getCoreRowModel().rows;
      setData(table, c.next);
      const model = table.getCoreRowModel();
      expect(model.rows.map((r) => r.original)).toEqual(c.next);
      expect(model.rows.map((r) => [r.id, r.index])).toEqual(c.next.map((_, i) => [String(i), i]));
      expect(model.rows.map((r) => r.getValue('n'))).toEqual(c.next.map((x) => x.n));
      for (const r of model.rows) expect(model.rowsById[r.id]).toBe(r);
      const kept = model.rows.filter((r, i) => before[i] === r).length;
      expect(kept).toBe(c.kept);
    });
  }

  it('feeds the sorted model with the appended rows', () => {
    const table = tableOf(items(0, 3), [{ id: 'n', desc: true }]);
    expect(table.getRowModel().rows.map((r) => r.original.n)).toEqual([2, 1, 0]);
    setData(table, items(0, 5));
    expect(table.getRowModel().rows.map((r) => r.original.n)).toEqual([4, 3, 2, 1, 0]);
  });
});
