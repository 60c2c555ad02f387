import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { ResultsTable } from '@/components/ResultsTable';
import { targetRow, viewTop, type TableView } from '@/lib/gridKeys';
import { layOutAsTheTableViewport, rows } from './tableFixture';

layOutAsTheTableViewport();

const focusedRow = () => document.activeElement?.closest('tr')?.getAttribute('aria-rowindex');

describe('the keys of a long table', () => {
  it.each([
    // key, shift, from, to (of 100 rows, 9 in view)
    ['ArrowDown', false, 5, 6],
    ['ArrowUp', false, 0, 0],
    ['PageDown', false, 5, 14],
    ['PageDown', false, 95, 99],
    ['PageUp', false, 5, 0],
    [' ', false, 5, 14],
    [' ', true, 20, 11],
    ['Home', false, 50, 0],
    ['End', false, 3, 99],
  ])('%j (shift %s) moves the focus from row %i to row %i', (key, shift, from, to) => {
    expect(targetRow(key, shift, from, 100, 9)).toBe(to);
  });

  it('leaves other keys to the engine', () => {
    expect(targetRow('ArrowLeft', false, 5, 100, 9)).toBeNull();
    expect(targetRow('Enter', false, 5, 100, 9)).toBeNull();
  });

  // Rows of 56 px below a 34 px header, 9 rows of 540 px in view, scrolled to row 20 of 100.
  const v: TableView = { top: 20 * 56, end: 100 * 56 + 34 - 540, height: 540, header: 34, bodyTop: 34 };
  it.each([
    // from, to, paged: the new scroll offset
    ['a page down moves the view as far as the focus', 22, 30, true, 28 * 56],
    ['an arrow to a row in view leaves the view', 22, 23, false, 20 * 56],
    ['an arrow past the bottom shows the row at the bottom', 28, 29, false, 29 * 56 + 34 + 56 - 540],
    ['an arrow above the top shows the row under the header', 20, 19, false, 19 * 56],
    ['Home goes to the top', 22, 0, true, 0],
    ['End goes to the end', 22, 99, true, v.end],
  ])('%s', (_what, from, to, paged, top) => {
    expect(viewTop(from, to, paged, v)).toBe(top);
  });

  it('keeps the focused row drawn wherever the view goes, and End takes the focus to the last row', () => {
    render(<ResultsTable rows={rows(5000)} />);
    const scroller = screen.getByTestId('results-scroll');
    const link = screen.getByRole('link', { name: 'Disco 1' });
    act(() => link.focus());
    act(() => {
      scroller.scrollTop = 56 * 4000;
      fireEvent.scroll(scroller);
    });
    expect(link.isConnected).toBe(true);
    expect(document.activeElement).toBe(link);
    act(() => {
      fireEvent.keyDown(link, { key: 'End' });
    });
    expect(focusedRow()).toBe('5001');
    expect(document.activeElement?.textContent).toBe('Disco 5000');
  });

  it('starts a new order at its first row', async () => {
    const user = userEvent.setup({ delay: null });
    render(<ResultsTable rows={rows(3000)} />);
    const scroller = screen.getByTestId('results-scroll');
    act(() => {
      scroller.scrollTop = 56 * 2000;
      fireEvent.scroll(scroller);
    });
    await user.click(screen.getByRole('button', { name: /Año/ }));
    expect(scroller.scrollTop).toBe(0);
    act(() => {
      fireEvent.scroll(scroller); // as the browser tells of the new offset
    });
    expect(screen.getAllByRole('row')[1]).toHaveAttribute('aria-rowindex', '2');
  });
});
