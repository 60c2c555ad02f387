'use client';

import { memo, useEffect, useMemo, useRef, useState, type MutableRefObject, type ReactNode } from 'react';
import { createRow, flexRender, useReactTable, type ColumnDef, type Row, type SortingState } from '@tanstack/react-table';
import { appendingCoreRowModel } from '@/lib/appendingRowModel';
import { useTableKeys } from '@/lib/gridKeys';
import { releaseLink, thumbLink } from '@/lib/release';
import { orderRows, type RowOrder } from '@/lib/rowOrder';
import { ROW_HEIGHT, useRowWindow } from '@/lib/rowWindow';
import { fmtInt, fmtPrice, fmtRating } from '@/lib/texts';
import type { ResultRow } from '@/lib/types';

function Cover({ thumb }: { thumb: string }) {
  const src = thumbLink(thumb);
  if (!src) return <span className="cover cover-empty" role="img" aria-label="Sin portada" />;
  return <img className="cover" src={src} alt="" loading="lazy" decoding="async" width={48} height={48} referrerPolicy="no-referrer" />;
}

function list(v: string[]) {
  return v.join(', ');
}

// A text that may not fit its cell: cut with an ellipsis, whole in the tooltip.
function cutText(text: string) {
  return <span title={text}>{text}</span>;
}

function cut(c: { getValue: () => unknown }) {
  return cutText(String(c.getValue() ?? ''));
}

const COLUMNS: ColumnDef<ResultRow>[] = [
  // Widths fit the header with its sort mark, and # a row number of seven digits.
  { id: 'idx', accessorKey: 'idx', header: '#', size: 80, sortDescFirst: false },
  { id: 'thumb', header: 'Portada', size: 76, enableSorting: false, cell: (c) => <Cover thumb={c.row.original.thumb} /> },
  {
    id: 'title',
    accessorKey: 'title',
    header: 'Título',
    size: 260,
    sortingFn: 'text',
    cell: (c) => {
      const r = c.row.original;
      const href = releaseLink(r);
      const text = r.title || '(sin título)';
      return href ? (
        <a href={href} target="_blank" rel="noopener noreferrer" title={r.title}>
          {text}
        </a>
      ) : (
        <span title={r.title}>{text}</span>
      );
    },
  },
  { id: 'artist', accessorKey: 'artist', header: 'Artista', size: 200, sortingFn: 'text', cell: cut },
  { id: 'year', accessorKey: 'year', header: 'Año', size: 64, sortUndefined: 'last', cell: (c) => cutText(String(c.row.original.year ?? '—')) },
  { id: 'country', accessorKey: 'country', header: 'País', size: 100, sortingFn: 'text', cell: cut },
  { id: 'formats', accessorFn: (r) => list(r.formats), header: 'Formatos', size: 150, sortingFn: 'text', cell: cut },
  { id: 'genres', accessorFn: (r) => list(r.genres), header: 'Géneros', size: 140, sortingFn: 'text', cell: cut },
  { id: 'styles', accessorFn: (r) => list(r.styles), header: 'Estilos', size: 160, sortingFn: 'text', cell: cut },
  { id: 'have', accessorKey: 'have', header: 'Have', size: 72, cell: (c) => cutText(fmtInt(c.row.original.have)) },
  { id: 'want', accessorKey: 'want', header: 'Want', size: 72, cell: (c) => cutText(fmtInt(c.row.original.want)) },
  { id: 'rating', accessorKey: 'rating', header: 'Valoración', size: 112, cell: (c) => cutText(fmtRating(c.row.original.rating)) },
  { id: 'num_for_sale', accessorKey: 'num_for_sale', header: 'En venta', size: 100, cell: (c) => cutText(fmtInt(c.row.original.num_for_sale)) },
  { id: 'lowest_price', accessorKey: 'lowest_price', header: 'Precio mín.', size: 124, cell: (c) => cutText(fmtPrice(c.row.original.lowest_price)) },
  { id: 'version_count', accessorKey: 'version_count', header: 'Versiones', size: 108, cell: (c) => cutText(fmtInt(c.row.original.version_count)) },
  { id: 'has_youtube', accessorKey: 'has_youtube', header: 'YouTube', size: 100, cell: (c) => (c.row.original.has_youtube ? 'Sí' : 'No') },
];

// One drawn row. Rows stream in at the end while the ones in view stay the same: a row whose
// table row, place and columns have not changed is not drawn again.
const DrawnRow = memo(function DrawnRow({
  row,
  at,
  template,
}: {
  row: Row<ResultRow>;
  at: number;
  template: string;
  columns: unknown;
}) {
  return (
    <tr aria-rowindex={at + 2} tabIndex={-1} style={{ gridTemplateColumns: template, transform: `translateY(${at * ROW_HEIGHT}px)`, height: ROW_HEIGHT }}>
      {row.getVisibleCells().map((cell) => (
        <td key={cell.id}>{flexRender(cell.column.columnDef.cell, cell.getContext())}</td>
      ))}
    </tr>
  );
});

interface Props {
  rows: ResultRow[];
  height?: number;
  // Lets the page read the rows in the order shown, for the CSV export.
  sortedRowsRef?: MutableRefObject<(() => ResultRow[]) | null>;
  // One more column at the end, for what a page offers on each row.
  extraColumn?: { header: string; size: number; cell: (row: ResultRow) => ReactNode };
}

export function ResultsTable({ rows, height, sortedRowsRef, extraColumn }: Props) {
  const [sorting, setSorting] = useState<SortingState>([]);
  const scrollRef = useRef<HTMLDivElement>(null);
  const columns = useMemo(
    () =>
      [
        ...COLUMNS,
        ...(extraColumn
          ? [
              {
                id: 'extra',
                header: extraColumn.header,
                size: extraColumn.size,
                enableSorting: false,
                cell: (c) => extraColumn.cell(c.row.original),
              } satisfies ColumnDef<ResultRow>,
            ]
          : []),
      ].map((c) =>
        // Numbers go from the largest first, text from A. Given here, the first direction never
        // asks the table for a row model of every row.
        c.enableSorting === false ? c : { ...c, sortDescFirst: c.sortDescFirst ?? c.sortingFn !== 'text' },
      ),
    [extraColumn],
  );
  const table = useReactTable({
    data: rows,
    columns,
    state: { sorting },
    onSortingChange: (to) => {
      setSorting(to);
      // A new order starts at its first row.
      if (scrollRef.current) scrollRef.current.scrollTop = 0;
    },
    getCoreRowModel: appendingCoreRowModel(),
    manualSorting: true,
    enableSortingRemoval: true,
  });
  // Only the rows drawn are made into table rows, sorted or not, so 100,000 results cost neither
  // the time nor the memory of 100,000 table rows; a sort is an order of the rows' indices.
  const sort = sorting[0];
  const orderKept = useRef<RowOrder<ResultRow> | null>(null);
  const order = useMemo(() => {
    if (!sort) return null;
    const column = table.getColumn(sort.id);
    if (!column?.accessorFn) return null;
    const key = { id: sort.id, value: column.accessorFn, text: column.columnDef.sortingFn === 'text' };
    return orderRows(orderKept.current, rows, key, sort.desc);
  }, [rows, sort, table]);
  // Kept while sorted, so that rows streaming in are merged and each column's keys read once;
  // dropped when another list replaces this one unsorted.
  if (order || orderKept.current?.rows !== rows) orderKept.current = order;
  const made = useRef(new WeakMap<ResultRow, Row<ResultRow>>());
  const count = rows.length;
  const rowAt = (i: number): Row<ResultRow> => {
    const at = order ? order.order[i] : i;
    let row = made.current.get(rows[at]);
    if (!row || row.index !== at) {
      row = createRow(table, String(at), rows[at], at, 0);
      made.current.set(rows[at], row);
    }
    return row;
  };
  if (sortedRowsRef) sortedRowsRef.current = () => (order ? order.order.map((i) => rows[i]) : rows);

  const focusedRow = useTableKeys(scrollRef, count);
  const { drawn } = useRowWindow(scrollRef, count, focusedRow);
  // Other rows (a new search, another saved search) are read from their first column.
  const first = rows[0];
  useEffect(() => {
    if (scrollRef.current) scrollRef.current.scrollLeft = 0;
  }, [first]);

  const template = table
    .getVisibleLeafColumns()
    .map((c) => `${c.getSize()}px`)
    .join(' ');
  const totalWidth = table.getVisibleLeafColumns().reduce((s, c) => s + c.getSize(), 0);

  return (
    <div className="results">
      <div className="results-scroll" ref={scrollRef} tabIndex={-1} style={height ? { height } : undefined} data-testid="results-scroll">
        <table className="results-table" style={{ width: totalWidth }} aria-rowcount={count + 1}>
          <thead>
            {table.getHeaderGroups().map((hg) => (
              <tr key={hg.id} style={{ gridTemplateColumns: template }}>
                {hg.headers.map((h) => {
                  const sorted = h.column.getIsSorted();
                  const canSort = h.column.getCanSort();
                  return (
                    <th key={h.id} aria-sort={sorted === 'asc' ? 'ascending' : sorted === 'desc' ? 'descending' : undefined}>
                      {canSort ? (
                        <button type="button" className="sort-button" onClick={h.column.getToggleSortingHandler()}>
                          {flexRender(h.column.columnDef.header, h.getContext())}
                          <span className="sort-mark" aria-hidden="true">
                            {sorted === 'asc' ? ' ▲' : sorted === 'desc' ? ' ▼' : ''}
                          </span>
                        </button>
                      ) : (
                        flexRender(h.column.columnDef.header, h.getContext())
                      )}
                    </th>
                  );
                })}
              </tr>
            ))}
          </thead>
          {/* As tall as all the rows, so that the header sticks over every one of them. */}
          <tbody style={{ height: count * ROW_HEIGHT }}>
            {drawn.map((i) => {
              const row = rowAt(i);
              return <DrawnRow key={row.id} row={row} at={i} template={template} columns={columns} />;
            })}
          </tbody>
        </table>
        {count === 0 && <p className="empty">Todavía no hay resultados.</p>}
      </div>
    </div>
  );
}
