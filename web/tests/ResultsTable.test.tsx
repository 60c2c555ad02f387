import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useRef } from 'react';
import { describe, expect, it } from 'vitest';
import { ResultsTable } from '@/components/ResultsTable';
import { toRelease } from '@/lib/release';
import type { ResultRow } from '@/lib/types';
import { release } from './fakeHost';
import { layOutAsTheTableViewport, rows } from './tableFixture';

layOutAsTheTableViewport();

function bodyRows() {
  const table = screen.getByRole('table');
  return within(table).getAllByRole('row').slice(1); // the header row first
}

function cellText(row: HTMLElement, column: number) {
  return within(row).getAllByRole('cell')[column].textContent;
}

describe('ResultsTable', () => {
  it('takes 20,000 rows and renders only the visible window of them', () => {
    render(<ResultsTable rows={rows(20000)} />);
    const shown = bodyRows();
    expect(shown.length).toBeGreaterThan(5);
    expect(shown.length).toBeLessThan(60);
    expect(screen.getByRole('table')).toHaveAttribute('aria-rowcount', '20001');
    expect(cellText(shown[0], 0)).toBe('1');
  });

  it('shows far rows after scrolling', () => {
    render(<ResultsTable rows={rows(5000)} />);
    const scroller = screen.getByTestId('results-scroll');
    act(() => {
      scroller.scrollTop = 56 * 4000;
      fireEvent.scroll(scroller);
    });
    const idx = bodyRows().map((r) => Number(cellText(r, 0)));
    expect(idx).toContain(4001);
    expect(idx).not.toContain(1);
  });

  it('shows the rows of a shorter list that replaces a list scrolled far down', () => {
    const { rerender } = render(<ResultsTable rows={rows(5000)} />);
    const scroller = screen.getByTestId('results-scroll');
    act(() => {
      scroller.scrollTop = 56 * 4000;
      fireEvent.scroll(scroller);
    });
    rerender(<ResultsTable rows={rows(30)} />);
    // As a browser scrolled to the end of the shorter list: its last rows, none missing.
    const idx = bodyRows().map((r) => Number(cellText(r, 0)));
    expect(idx.length).toBeGreaterThan(10);
    expect(idx).toEqual(Array.from({ length: idx.length }, (_, i) => 31 - idx.length + i));
  });

  it('sorts all rows, not only the rendered ones, with missing values last', async () => {
    const data = rows(3000);
    data[2999] = { ...data[2999], year: 2099 };
    data[1500] = { ...data[1500], year: null };
    const user = userEvent.setup({ delay: null });
    render(<ResultsTable rows={data} />);
    const yearHeader = screen.getByRole('button', { name: /Año/ });
    await user.click(yearHeader); // numbers sort descending first
    expect(cellText(bodyRows()[0], 4)).toBe('2099');
    expect(screen.getByRole('columnheader', { name: /Año/ })).toHaveAttribute('aria-sort', 'descending');
    await user.click(yearHeader);
    expect(screen.getByRole('columnheader', { name: /Año/ })).toHaveAttribute('aria-sort', 'ascending');
    expect(cellText(bodyRows()[0], 4)).toBe('1970');
    // The row without a year stays at the end in both directions.
    const scroller = screen.getByTestId('results-scroll');
    act(() => {
      scroller.scrollTop = 56 * 3000;
      fireEvent.scroll(scroller);
    });
    const last = bodyRows().at(-1)!;
    expect(cellText(last, 4)).toBe('—');
  });

  it('follows rows that stream in, sorted or not, and a new search that replaces them', async () => {
    const user = userEvent.setup({ delay: null });
    const first = rows(3);
    const { rerender } = render(<ResultsTable rows={first} />);
    rerender(<ResultsTable rows={first.concat(rows(6).slice(3))} />);
    expect(bodyRows().map((r) => cellText(r, 0))).toEqual(['1', '2', '3', '4', '5', '6']);
    const idxHeader = screen.getByRole('button', { name: /^#/ });
    await user.click(idxHeader);
    await user.click(idxHeader); // descending
    const eight = rows(8);
    rerender(<ResultsTable rows={eight} />);
    expect(bodyRows().map((r) => cellText(r, 0))).toEqual(['8', '7', '6', '5', '4', '3', '2', '1']);
    await user.click(idxHeader); // back to the order they came in
    const scroller = screen.getByTestId('results-scroll');
    scroller.scrollLeft = 900;
    rerender(<ResultsTable rows={eight.concat(rows(9).slice(8))} />);
    expect(scroller.scrollLeft).toBe(900); // more of the same rows: the view stays
    const other = [{ ...toRelease(release(40)), idx: 1 }];
    rerender(<ResultsTable rows={other} />);
    expect(bodyRows().map((r) => cellText(r, 2))).toEqual(['Disco 40']);
    expect(scroller.scrollLeft).toBe(0); // a new search starts at the first column
    expect(screen.getByRole('table')).toHaveAttribute('aria-rowcount', '2');
  });

  it('hands the page the rows in the order shown', async () => {
    let read: (() => ResultRow[]) | null = null;
    function Probe({ data }: { data: ResultRow[] }) {
      const ref = useRef<(() => ResultRow[]) | null>(null);
      read = () => ref.current!();
      return <ResultsTable rows={data} sortedRowsRef={ref} />;
    }
    const user = userEvent.setup({ delay: null });
    render(<Probe data={rows(50)} />);
    await user.click(screen.getByRole('button', { name: /Título/ }));
    const titles = read!().map((r) => r.title);
    expect(titles).toHaveLength(50);
    expect(titles).toEqual([...titles].sort((a, b) => a.toLowerCase().localeCompare(b.toLowerCase())));
  });

  it('links only web addresses and shows only https covers', () => {
    const data: ResultRow[] = [
      { ...toRelease(release(1, { uri: 'javascript:alert(1)', release_id: 55, thumb: 'http://insecure/x.jpg' })), idx: 1 },
      { ...toRelease(release(2, { uri: '/release/77-Foo', thumb: '' })), idx: 2 },
      { ...toRelease(release(3, { uri: '', release_id: null })), idx: 3 },
    ];
    render(<ResultsTable rows={data} />);
    const [a, b, c] = bodyRows();
    expect(within(a).getByRole('link')).toHaveAttribute('href', 'https://www.discogs.com/release/55');
    expect(a.querySelector('img')).toBeNull();
    expect(within(b).getByRole('link')).toHaveAttribute('href', 'https://www.discogs.com/release/77-Foo');
    expect(within(c).queryByRole('link')).toBeNull();
    expect(c.querySelector('img')).toHaveAttribute('src', 'https://i.discogs.com/thumb-3.jpg');
    for (const l of screen.getAllByRole('link')) expect(l).toHaveAttribute('target', '_blank');
  });
});
