import { createRow, memo, type Row, type RowData, type RowModel, type Table } from '@tanstack/react-table';

// The table's core row model for data that grows at the end while a search streams in: the
// rows already made are kept and only the new ones are made. The stock model makes every row
// again whenever the data changes, some 10 µs a row, which at 100,000 rows stalls the page on
// each batch of results.
export function appendingCoreRowModel<T extends RowData>(): (table: Table<T>) => () => RowModel<T> {
  return (table) => {
    let prev: RowModel<T> | null = null;
    return memo(
      () => [table.options.data],
      (data) => {
        const kept = prev && prev.rows.length <= data.length && prev.rows.every((r, i) => r.original === data[i]);
        const rows: Row<T>[] = kept && prev ? prev.rows.slice() : [];
        const rowsById: Record<string, Row<T>> = kept && prev ? prev.rowsById : {};
        for (let i = rows.length; i < data.length; i++) {
          const row = createRow(table, table._getRowId(data[i], i), data[i], i, 0);
          rows.push(row);
          rowsById[row.id] = row;
        }
        prev = { rows, flatRows: rows, rowsById };
        return prev;
      },
      { key: false, debug: () => false },
    );
  };
}
