import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ComponentType } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { bandcampToCsv, toBandcampRelease } from '@/lib/bandcamp';
import { createProfile } from '@/lib/profile';
import { installFakeHost, type FakeHost } from './fakeHost';

vi.mock('next/navigation', () => ({
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), back: vi.fn(), prefetch: vi.fn() }),
  usePathname: () => '/bandcamp/',
}));

function item(i: number) {
  return {
    artist: `Banda ${i}`, currency: 'EUR', description: '', error: '', label: '', location: 'Leeds',
    matchedTags: ['ambient'], price: 7.5, releaseDate: '12 March 2019', releaseType: 'album', sourcePosition: i,
    supportersCount: null, supportersCountType: 'unavailable', tags: ['Ambient', 'Drone'],
    thumb: `https://f4.bcbits.com/img/a${i}_10.jpg`, title: `Álbum ${i}`, trackCount: 8,
    uri: `https://banda${i}.bandcamp.com/album/a${i}`, year: 2019,
  };
}

let host: FakeHost;
let userId: string;
beforeEach(() => {
  host = installFakeHost();
  userId = createProfile('Ana').id;
  window.history.replaceState(null, '', '/bandcamp/');
});

describe('bandcamp page', () => {
  it('starts with the tags and the cap, streams releases with progress, cancels and exports', async () => {
    host.on('start_bandcamp_search', () => 'bandcamp-search-1');
    host.on('cancel_bandcamp_search', () => null);
    host.on('save_csv_to_downloads', (a) => `/home/ana/Downloads/${String(a.filename)}`);
    const Page = ((await import('@/app/(main)/bandcamp/page')) as { default: ComponentType }).default;
    const user = userEvent.setup({ delay: null });
    render(<Page />);

    for (const t of ['ambient', 'drone', 'a', 'b', 'c', 'd']) await user.type(screen.getByLabelText('Etiquetas de Bandcamp'), `${t}{Enter}`);
    await user.type(screen.getByLabelText(/Máximo de resultados/), '20');
    await user.click(screen.getByRole('button', { name: 'Buscar en Bandcamp' }));
    await waitFor(() => expect(host.calls.some((c) => c.name === 'start_bandcamp_search')).toBe(true));
    expect(host.calls.find((c) => c.name === 'start_bandcamp_search')!.args).toEqual({
      userId,
      filters: { tags: ['ambient', 'drone', 'a', 'b', 'c'], maxResults: 20 },
      resumeSearchId: null,
    });

    act(() => {
      host.emit('bandcamp-search', { search_id: 'other', event: 'item', payload: { item: item(9) } });
      host.emit('bandcamp-search', {
        search_id: 'bandcamp-search-1', event: 'status',
        payload: { available: 40, discovered: 2, errors: 0, message: '2 releases descubiertos de 40 disponibles', page: 1, phase: 'discovering', processed: 0 },
      });
    });
    // Discovery counts against what is available, then the pages against what was discovered.
    const bar = () => ['aria-valuenow', 'aria-valuemax'].map((a) => screen.queryByRole('progressbar')?.getAttribute(a));
    await waitFor(() => expect(bar()).toEqual(['2', '40']));
    act(() => {
      host.emit('bandcamp-search', { search_id: 'bandcamp-search-1', event: 'item', payload: { item: item(2) } });
      host.emit('bandcamp-search', { search_id: 'bandcamp-search-1', event: 'item', payload: { item: item(1) } });
      host.emit('bandcamp-search', {
        search_id: 'bandcamp-search-1', event: 'status',
        payload: { available: 40, discovered: 2, errors: 0, message: 'Procesados 2 de 2 releases', page: 1, pending: 0, phase: 'processing', processed: 2 },
      });
    });
    const cards = await screen.findAllByTestId('bandcamp-item');
    expect(cards.map((c) => c.querySelector('strong')!.textContent)).toEqual(['Álbum 1', 'Álbum 2']);
    expect(within(cards[0]).getByRole('link').getAttribute('href')).toBe('https://banda1.bandcamp.com/album/a1');
    expect(cards[0].textContent).toMatch(/2019 · 7,50\u00a0€/);
    expect(screen.getByTestId('bandcamp-progress').textContent).toMatch(/^Leyendo las páginas: 2 de 2 discos procesados · 0 pendientes · 100 %/);
    expect(bar()).toEqual(['2', '2']);

    await user.click(screen.getByRole('button', { name: 'Cancelar' }));
    expect(host.calls.find((c) => c.name === 'cancel_bandcamp_search')!.args).toEqual({ searchId: 'bandcamp-search-1' });
    act(() => {
      host.emit('bandcamp-search', {
        search_id: 'bandcamp-search-1', event: 'done',
        payload: { available: 40, discovered: 2, errors: 0, pending: 0, processed: 2, reason: 'cancelled' },
      });
    });
    await screen.findByText(/Búsqueda cancelada/);
    expect(screen.queryByRole('progressbar')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Exportar CSV' }));
    const csv = String(host.calls.find((c) => c.name === 'save_csv_to_downloads')!.args.content);
    // Headers a reader can use as they are; the host's own codes in words.
    const [header, first] = csv.split('\r\n');
    expect(header).toBe(
      'title,artist,uri,release_type,tags,matched_tags,release_date,year,label,location,price,currency,track_count,thumb,description,supporters_count,supporters_count_type,source_position,error',
    );
    expect(first).toMatch(/^Álbum 1,Banda 1,https:\/\/banda1\.bandcamp\.com\/album\/a1,álbum,Ambient; Drone,ambient,.*,no disponible,1,$/);
  });

  it('keeps focus on the control that carries the search and drops the count once it completed', async () => {
    host.on('start_bandcamp_search', () => 'bandcamp-search-2');
    host.on('find_running_saved_search', () => null);
    const Page = ((await import('@/app/(main)/bandcamp/page')) as { default: ComponentType }).default;
    const user = userEvent.setup({ delay: null });
    render(<Page />);
    await user.type(screen.getByLabelText('Etiquetas de Bandcamp'), 'ambient{Enter}');
    const start = screen.getByRole('button', { name: 'Buscar en Bandcamp' });
    start.focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancelar' })));
    act(() => {
      host.emit('bandcamp-search', {
        search_id: 'bandcamp-search-2', event: 'status',
        payload: { available: 12, discovered: 12, errors: 0, message: 'Procesados 12 de 12 releases', page: 1, pending: 0, phase: 'processing', processed: 12 },
      });
      host.emit('bandcamp-search', {
        search_id: 'bandcamp-search-2', event: 'done',
        payload: { available: 12, discovered: 12, errors: 0, pending: 0, processed: 12, reason: 'complete' },
      });
    });
    await screen.findByText('Búsqueda completada.');
    expect(screen.queryByTestId('bandcamp-progress')).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(start));
  });

  it('resumes a saved search with its tags as typed and shows what it already holds', async () => {
    window.history.replaceState(null, '', '/bandcamp/?resume=s1');
    host.on('load_saved_search', () => ({
      id: 's1', source: 'bandcamp', label: 'Deep House, Ambient', status: 'aborted', resumeState: { tags: ['deep-house', 'ambient'] },
      resultCount: 2, favorite: false, createdAt: '1', updatedAt: '2', items: [item(1)],
    }));
    host.on('start_bandcamp_search', () => {
      throw 'Esta búsqueda de Bandcamp ya se está ejecutando.';
    });
    const Page = ((await import('@/app/(main)/bandcamp/page')) as { default: ComponentType }).default;
    const user = userEvent.setup({ delay: null });
    render(<Page />);
    await screen.findByText(/Reanudando «Deep House, Ambient»/);
    expect(screen.getByText('Deep House')).toBeTruthy();
    expect(screen.getAllByTestId('bandcamp-item')).toHaveLength(1);
    await user.click(screen.getByRole('button', { name: 'Reanudar búsqueda' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toMatch('ya se está ejecutando'));
    expect(host.calls.find((c) => c.name === 'start_bandcamp_search')!.args).toMatchObject({
      filters: { tags: ['Deep House', 'Ambient'], maxResults: null },
      resumeSearchId: 's1',
    });
  });

  it('reads releases of any shape and writes formulas harmless in the CSV', () => {
    expect(toBandcampRelease({ title: 3, year: 'x' })).toMatchObject({ title: '', year: null, tags: [] });
    expect(bandcampToCsv([toBandcampRelease({ title: '=cmd', tags: ['a', 'b'] })]).split('\r\n')[1]).toMatch(/^'=cmd,,,,a; b,/);
  });
});
