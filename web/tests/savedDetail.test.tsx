import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createRow } from '@tanstack/react-table';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import FavoritesPage from '@/app/(main)/favorites/page';
import { createProfile } from '@/lib/profile';
import { toRow } from '@/lib/release';
import { installFakeHost, release, type FakeHost } from './fakeHost';

vi.mock('next/navigation', () => ({
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), back: vi.fn(), prefetch: vi.fn() }),
  usePathname: () => '/favorites/',
}));
// Every row the page makes from a card, and every row the table makes for drawing, counted.
vi.mock('@/lib/release', async (original) => {
  const m = await original<typeof import('@/lib/release')>();
  return { ...m, toRow: vi.fn(m.toRow) };
});
vi.mock('@tanstack/react-table', async (original) => {
  const m = await original<typeof import('@tanstack/react-table')>();
  return { ...m, createRow: vi.fn(m.createRow) };
});

const ITEMS = 300;
const made = () => ({ rows: vi.mocked(toRow).mock.calls.length, tableRows: vi.mocked(createRow).mock.calls.length });

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  createProfile('Ana');
});

function savedList() {
  let list = ['grande', 'otra', 'tercera', 'cuarta'].map((id) => ({
    id,
    source: 'discogs',
    label: id,
    status: 'completed',
    resultCount: id === 'grande' ? ITEMS : 2,
    favorite: false,
    createdAt: '1',
    updatedAt: '2',
  }));
  host.on('list_saved_searches', () => list);
  host.on('set_saved_search_favorite', (a) => {
    list = list.map((s) => (s.id === a.searchId ? { ...s, favorite: Boolean(a.favorite) } : s));
    return null;
  });
  host.on('delete_saved_search', (a) => {
    list = list.filter((s) => s.id !== a.searchId);
    return null;
  });
  host.on('load_saved_search', (a) => ({
    ...list.find((s) => s.id === a.searchId)!,
    resumeState: {},
    items: Array.from({ length: a.searchId === 'grande' ? ITEMS : 2 }, (_, i) => release(i + 1, { year: 1950 + ((i * 37) % 70) })),
  }));
}

const row = (label: string) => screen.getAllByTestId('saved-row').find((r) => r.dataset.key === label)!;
const firstYear = (detail: HTMLElement) => within(within(detail).getByRole('table')).getAllByRole('row')[1].querySelectorAll('td')[4].textContent;

describe('a saved search open in the detail', () => {
  it.each([
    ['unsorted', false],
    ['sorted by year', true],
  ])('keeps its rows, %s, through a star, "Actualizar" and a delete of another saved search', async (_, sorted) => {
    savedList();
    const user = userEvent.setup({ delay: null });
    render(<FavoritesPage />);
    await waitFor(() => expect(screen.getAllByTestId('saved-row')).toHaveLength(4));
    const before = made();
    await user.click(within(row('grande')).getByRole('button', { name: 'Ver' }));
    const detail = await screen.findByTestId('saved-detail');
    // The rows made once, and only the drawn ones made into table rows.
    await waitFor(() => expect(made().rows - before.rows).toBe(ITEMS));
    expect(made().tableRows - before.tableRows).toBeLessThan(60);
    if (sorted) {
      const opened = made();
      await user.click(within(detail).getByRole('button', { name: /Año/ }));
      expect(firstYear(detail)).toBe('2019');
      // A sort is an order of the same rows: none made from the cards, only the drawn ones for the table.
      expect(made().rows).toBe(opened.rows);
      expect(made().tableRows - opened.tableRows).toBeLessThan(60);
    }
    const settled = made();
    const shownYear = firstYear(detail);

    await user.click(screen.getByRole('button', { name: 'Marcar como favorita: otra' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Quitar de favoritas: otra' })).toBeInTheDocument());
    await user.click(screen.getByRole('button', { name: 'Actualizar' }));
    await user.click(within(row('tercera')).getByRole('button', { name: 'Borrar' }));
    await user.click(within(row('tercera')).getByRole('button', { name: 'Confirmar borrado' }));
    await waitFor(() => expect(screen.getAllByTestId('saved-row')).toHaveLength(3));
    expect(host.calls.filter((c) => c.name === 'list_saved_searches')).toHaveLength(4);

    expect(made()).toEqual(settled);
    expect(screen.getByTestId('saved-detail')).toBe(detail);
    expect(firstYear(detail)).toBe(shownYear);
    const year = within(detail).getByRole('columnheader', { name: /Año/ });
    if (sorted) expect(year).toHaveAttribute('aria-sort', 'descending');
    else expect(year).not.toHaveAttribute('aria-sort');
  });
});
