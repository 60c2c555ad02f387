import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ComponentType } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ProgressStatus } from '@/components/ProgressStatus';
import { createProfile } from '@/lib/profile';
import { installFakeHost, type FakeHost } from './fakeHost';

vi.mock('next/navigation', () => ({
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), back: vi.fn(), prefetch: vi.fn() }),
  usePathname: () => '/search/',
}));

let host: FakeHost;
let userId: string;
beforeEach(() => {
  host = installFakeHost();
  userId = createProfile('Ana').id;
});
afterEach(() => vi.restoreAllMocks());

const bar = () => screen.queryByRole('progressbar');
const values = () => {
  const b = bar();
  return b && [b.getAttribute('aria-valuenow'), b.getAttribute('aria-valuemin'), b.getAttribute('aria-valuemax')];
};

describe('ProgressStatus', () => {
  it('measures the pace from the first count it sees, so a resumed run does not count the earlier runs', () => {
    const clock = vi.spyOn(Date, 'now').mockReturnValue(1_000_000);
    const line = (done: number) => (
      <ProgressStatus runKey="remote-hybrid-search-7" count={{ done, total: 50_000, minDone: 3 }} testId="p">
        Hibrido remoto
      </ProgressStatus>
    );
    const { rerender } = render(line(20_000));
    expect(values()).toEqual(['20000', '0', '50000']);
    expect(screen.getByTestId('p').textContent).toBe('Hibrido remoto · 40 %');
    // 300 in five minutes: one a second, 29,700 left.
    clock.mockReturnValue(1_000_000 + 5 * 60_000);
    rerender(line(20_300));
    expect(screen.getByTestId('p').textContent).toBe('Hibrido remoto · 40 %· quedan ~8 h 15 min');
    // The time left moves with the clock: only the figures are in the status region.
    expect(screen.getByRole('status').textContent).toBe('Hibrido remoto · 40 %');
  });

  it('keeps the spinner without a total and shows nothing once the search is not active', () => {
    const { container, rerender } = render(<ProgressStatus runKey="a" count={null}>En curso</ProgressStatus>);
    expect(container.querySelector('.spinner')).not.toBeNull();
    expect(bar()).toBeNull();
    rerender(<ProgressStatus runKey="a" count={{ done: 1, total: 2, minDone: 3 }} active={false}>Hecho</ProgressStatus>);
    expect(container.querySelector('.spinner')).toBeNull();
    expect(bar()).toBeNull();
  });
});

describe('progress of the searches on the search page', () => {
  const cases: Array<[string, string, string, Record<string, unknown>, string[] | null]> = [
    ['remote hybrid', 'Catálogo remoto + Discogs (reanudable)', 'start_remote_hybrid_search',
      { found: 1, message: 'Hibrido remoto · procesados 1 de 4 · encontrados 1', page: 1, processed: 1, total_items: 4, total_pages: 0 }, ['1', '0', '4']],
    ['hybrid', 'Híbrida: catálogo local + datos actuales de Discogs', 'start_hybrid_search',
      { found: 0, message: 'Hibrido · procesados 30 · encontrados 0', page: 1, processed: 30, total_items: 120, total_pages: 0 }, ['30', '0', '120']],
    ['Discogs API', 'API de Discogs', 'start_discogs_search', { found: 3, page: 19, processed: 950, total_pages: 40 }, ['950', '0', '2000']],
    ['hybrid without a total', 'Híbrida: catálogo local + datos actuales de Discogs', 'start_hybrid_search',
      { found: 0, message: 'Hibrido · procesados 30 · encontrados 0', page: 1, processed: 30, total_pages: 0 }, null],
    ['catalogue', 'Catálogo local (PostgreSQL)', 'start_catalog_search',
      { found: 5, message: 'Catalogo local · lote 1 · encontrados 5', page: 1, processed: 5, total_pages: 0 }, null],
  ];
  it.each(cases)('%s', async (_, label, command, payload, want) => {
    host.on(command, () => 'search-1');
    vi.resetModules();
    const SearchPage = ((await import('@/app/(main)/search/page')) as { default: ComponentType }).default;
    const remote = await import('@/lib/remoteSession');
    remote.saveCatalogAddress(userId, 'https://catalogo.example/api');
    remote.setSessionToken('session-token-0123456789');
    const user = userEvent.setup({ delay: null });
    render(<SearchPage />);
    await user.click(screen.getByLabelText(label));
    await user.click(screen.getByRole('button', { name: 'Buscar' }));
    await screen.findByRole('button', { name: 'Cancelar búsqueda' });
    act(() => host.emit('discogs-search', { search_id: 'search-1', event: 'status', payload }));
    await waitFor(() => expect(screen.getByTestId('progress').textContent).toMatch(/encontrados \d/));
    expect(values()).toEqual(want);
    expect(screen.getByTestId('progress').querySelector('.spinner') === null).toBe(want !== null);
  });

  it('announces the figures apart from each other, and not the clock', async () => {
    host.on('start_remote_hybrid_search', () => 'search-1');
    vi.resetModules();
    const SearchPage = ((await import('@/app/(main)/search/page')) as { default: ComponentType }).default;
    const remote = await import('@/lib/remoteSession');
    remote.saveCatalogAddress(userId, 'https://catalogo.example/api');
    remote.setSessionToken('session-token-0123456789');
    const user = userEvent.setup({ delay: null });
    render(<SearchPage />);
    await user.click(screen.getByLabelText('Catálogo remoto + Discogs (reanudable)'));
    await user.click(screen.getByRole('button', { name: 'Buscar' }));
    await screen.findByRole('button', { name: 'Cancelar búsqueda' });
    const payload = { found: 100, message: 'Hibrido remoto · procesados 261 de 2000 · encontrados 100', page: 2, processed: 261, total_items: 2000, total_pages: 0 };
    act(() => host.emit('discogs-search', { search_id: 'search-1', event: 'status', payload }));
    const region = () => screen.getByTestId('progress-status').textContent;
    const want = 'Catálogo remoto + Discogs (reanudable): lote 2 · examinados 261 de 2000 · encontrados 100 · 13 %';
    await waitFor(() => expect(region()).toBe(want));
    const clock = () => screen.getByTestId('progress').querySelector('.progress-clock')?.textContent;
    const before = clock();
    // The page redraws every second for the time spent; the region stays as its figures are.
    await waitFor(() => expect(clock()).not.toBe(before), { timeout: 3000 });
    expect(region()).toBe(want);
    expect(screen.getByTestId('progress').querySelectorAll('[role=status]')).toHaveLength(1);
  });
});
