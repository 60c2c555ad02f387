import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ComponentType } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createProfile } from '@/lib/profile';
import { installFakeHost, release, type FakeHost } from './fakeHost';

vi.mock('next/navigation', () => ({
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), back: vi.fn(), prefetch: vi.fn() }),
  usePathname: () => '/search/',
}));

async function loadSearchPage(): Promise<ComponentType> {
  vi.resetModules();
  return ((await import('@/app/(main)/search/page')) as { default: ComponentType }).default;
}

let host: FakeHost;
let userId: string;
beforeEach(() => {
  host = installFakeHost();
  userId = createProfile('Ana').id;
});

const skip = (id: number) => `Hibrido · Discogs no devolvio ${id}: Discogs devolvio un error inesperado: 404. Se sigue con el resto.`;

describe('hybrid search on the search page', () => {
  it('starts the hybrid search and keeps its skipped candidates, progress and end in view', async () => {
    host.on('start_hybrid_search', () => 'hybrid-search-1');
    const SearchPage = await loadSearchPage();
    const user = userEvent.setup({ delay: null });
    render(<SearchPage />);
    await user.click(screen.getByLabelText('Híbrida: catálogo local + datos actuales de Discogs'));
    await user.click(screen.getByRole('button', { name: 'Buscar' }));
    await waitFor(() => expect(host.calls.some((c) => c.name === 'start_hybrid_search')).toBe(true));
    const start = host.calls.find((c) => c.name === 'start_hybrid_search')!;
    expect(Object.keys(start.args)).toEqual(['filters', 'userId']);
    expect(start.args.userId).toBe(userId);

    const status = (message: string, found: number, processed: number) =>
      host.emit('discogs-search', { search_id: 'hybrid-search-1', event: 'status', payload: { found, message, page: 1, processed, total_pages: 0 } });
    act(() => {
      status('Catalogo local listo. Lote 1 recibido; ahora se refrescan detalles live.', 0, 0);
      status(skip(6), 0, 1);
      // Another search's lines are not this one's.
      host.emit('discogs-search', { search_id: 'other', event: 'status', payload: { message: skip(99) } });
      host.emit('discogs-search', { search_id: 'hybrid-search-1', event: 'item', payload: { card: release(7), idx: 1 } });
      status('Hibrido · procesados 2 · encontrados 1', 1, 2);
      status(skip(8), 1, 3);
    });
    await waitFor(() => expect(screen.getByTestId('skipped-candidates').textContent).toMatch(/2 candidatos sin datos de Discogs/));
    const lines = screen.getAllByRole('listitem').map((li) => li.textContent);
    expect(lines).toEqual([6, 8].map((id) => `No se pudieron leer los datos de Discogs de la edición ${id}; se sigue con el resto. Detalle: ${skip(id)}`));
    expect(screen.getByTestId('progress').textContent).toMatch(/^Híbrida: catálogo local \+ datos actuales de Discogs: /);

    act(() => {
      status('Hibrido · procesados 4 · encontrados 1', 1, 4);
    });
    await waitFor(() => expect(screen.getByTestId('progress').textContent).toMatch(/lote 1 · examinados 4 · encontrados 1/));
    act(() => {
      host.emit('discogs-search', { search_id: 'hybrid-search-1', event: 'done', payload: { found: 1, processed: 4, reason: 'hybrid_complete' } });
    });
    await waitFor(() => expect(screen.getByTestId('end').textContent).toMatch(/Se refrescaron con Discogs todos los candidatos/));
    expect(screen.getByTestId('end').textContent).toMatch(/1 encontrados, 4 examinados/);
    expect(screen.getByTestId('row-count').textContent).toBe('1 resultado');
    // The skipped lines stay after the end, until the results are cleared.
    expect(screen.getByTestId('skipped-candidates')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Limpiar' }));
    expect(screen.queryByTestId('skipped-candidates')).toBeNull();
  });
});
