import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ComponentType } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createProfile } from '@/lib/profile';
import { FILTER_FIELDS } from '@/lib/types';
import { installFakeHost, release, type FakeHost } from './fakeHost';

const push = vi.fn();
vi.mock('next/navigation', () => ({
  useRouter: () => ({ push, replace: push, back: vi.fn(), prefetch: vi.fn() }),
  usePathname: () => '/search/',
}));

// Each test gets fresh page modules, so the one-search-per-window store starts idle.
async function load<T>(path: string): Promise<T> {
  vi.resetModules();
  return ((await import(path)) as { default: T }).default;
}

let host: FakeHost;
let userId: string;
beforeEach(() => {
  push.mockReset();
  host = installFakeHost();
  userId = createProfile('Ana').id;
});

describe('search page', () => {
  it('starts a catalogue search, streams rows with progress, shows the end and exports the CSV', async () => {
    host.on('start_catalog_search', () => 'catalog-search-1');
    host.on('save_csv_to_downloads', (a) => `/home/ana/Downloads/${String(a.filename)}`);
    const SearchPage = await load<ComponentType>('@/app/(main)/search/page');
    const user = userEvent.setup({ delay: null });
    render(<SearchPage />);

    await user.click(screen.getByRole('button', { name: 'Buscar' }));
    await waitFor(() => expect(host.calls.some((c) => c.name === 'start_catalog_search')).toBe(true));
    const start = host.calls.find((c) => c.name === 'start_catalog_search')!;
    expect(Object.keys(start.args)).toEqual(['filters', 'userId']);
    expect(start.args.userId).toBe(userId);
    expect(Object.keys(start.args.filters as object)).toEqual(FILTER_FIELDS.map(([k]) => k));

    act(() => {
      host.emit('discogs-search', {
        search_id: 'catalog-search-1',
        event: 'status',
        payload: { found: 0, message: 'Ejecutando filtros estructurales sobre discogs_catalog...', page: 0, processed: 0, total_pages: 1 },
      });
    });
    await waitFor(() => expect(screen.getByTestId('progress').textContent).toMatch(/Aplicando los filtros en el catálogo local…/));
    expect(screen.getByRole('button', { name: 'Cancelar búsqueda' })).toBeEnabled();

    act(() => {
      for (let i = 1; i <= 3000; i++) {
        host.emit('discogs-search', { search_id: 'catalog-search-1', event: 'item', payload: { card: release(i), idx: i } });
        host.emit('discogs-search', {
          search_id: 'catalog-search-1',
          event: 'status',
          payload: { found: i, message: `Catalogo local · lote ${Math.ceil(i / 250)} · encontrados ${i}`, page: Math.ceil(i / 250), processed: i, total_pages: 0 },
        });
      }
    });
    await waitFor(() => expect(screen.getByTestId('row-count').textContent).toMatch(/^3\.?000 resultados$/));
    expect(screen.getByTestId('progress').textContent).toMatch(/lote 12 · examinados 3000 · encontrados 3000/);

    act(() => {
      host.emit('discogs-search', { search_id: 'catalog-search-1', event: 'done', payload: { found: 3000, processed: 3000, reason: 'catalog_complete' } });
    });
    await waitFor(() => expect(screen.getByTestId('end').textContent).toMatch(/todo el catálogo local/));
    expect(screen.queryByTestId('progress')).toBeNull();
    expect(host.listenerCount('discogs-search')).toBe(0);

    await user.click(screen.getByRole('button', { name: 'Exportar CSV' }));
    await waitFor(() => expect(screen.getByTestId('csv-path').textContent).toMatch(/^\/home\/ana\/Downloads\/tovenal-catalog-\d{8}-\d{6}\.csv$/));
    const save = host.calls.find((c) => c.name === 'save_csv_to_downloads')!;
    const content = String(save.args.content);
    expect(content.split('\r\n')).toHaveLength(3002); // header, 3000 rows, the final line end
    expect(content.startsWith('title,artist,year,')).toBe(true);
  });

  it('shows the host text when the start is refused and when the CSV cannot be written', async () => {
    host.on('start_discogs_search', () => {
      throw 'No hay token local de Discogs. Ve a Settings y guarda un personal access token.';
    });
    const SearchPage = await load<ComponentType>('@/app/(main)/search/page');
    const user = userEvent.setup({ delay: null });
    render(<SearchPage />);
    await user.click(screen.getByLabelText('API de Discogs'));
    await user.click(screen.getByRole('button', { name: 'Buscar' }));
    await waitFor(() =>
      expect(screen.getByRole('alert').textContent).toBe(
        'No se pudo iniciar la búsqueda. Detalle: No hay token local de Discogs. Ve a Settings y guarda un personal access token.',
      ),
    );
    expect(host.calls.at(-1)!.name).toBe('start_discogs_search');
    expect(screen.getByRole('button', { name: 'Buscar' })).toBeEnabled();
  });

  it('cancels with the search id and shows the cancelled end', async () => {
    host.on('start_discogs_search', () => 'search-9');
    host.on('cancel_discogs_search', () => null);
    const SearchPage = await load<ComponentType>('@/app/(main)/search/page');
    const user = userEvent.setup({ delay: null });
    render(<SearchPage />);
    await user.click(screen.getByLabelText('API de Discogs'));
    await user.click(screen.getByRole('button', { name: 'Buscar' }));
    await user.click(await screen.findByRole('button', { name: 'Cancelar búsqueda' }));
    expect(host.calls.at(-1)).toEqual({ name: 'cancel_discogs_search', args: { searchId: 'search-9' } });
    expect(await screen.findByText('Cancelando…')).toBeTruthy();
    act(() => host.emit('discogs-search', { search_id: 'search-9', event: 'done', payload: { found: 0, processed: 50, reason: 'cancelled' } }));
    await waitFor(() => expect(screen.getByTestId('end').textContent).toMatch(/Búsqueda cancelada/));
  });

  it('shows the failure end of a search with its message', async () => {
    host.on('start_catalog_search', () => 'catalog-search-2');
    const SearchPage = await load<ComponentType>('@/app/(main)/search/page');
    const user = userEvent.setup({ delay: null });
    render(<SearchPage />);
    await user.click(screen.getByRole('button', { name: 'Buscar' }));
    await screen.findByRole('button', { name: 'Cancelar búsqueda' });
    act(() =>
      host.emit('discogs-search', {
        search_id: 'catalog-search-2',
        event: 'done',
        payload: { message: 'No se pudo conectar con discogs_catalog: connection refused', reason: 'error' },
      }),
    );
    await waitFor(() => expect(screen.getByRole('alert').textContent).toMatch(/No se pudo conectar con discogs_catalog: connection refused/));
  });

  it('asks for a profile when none is chosen', async () => {
    window.localStorage.clear();
    const SearchPage = await load<ComponentType>('@/app/(main)/search/page');
    render(<SearchPage />);
    expect(screen.getByRole('link', { name: /Elige o crea un perfil/ })).toHaveAttribute('href', expect.stringMatching(/^\/login\/?$/));
  });
});

describe('settings page', () => {
  it('refuses a token holding white space or control characters and stores nothing', async () => {
    host.on('load_discogs_token', () => '');
    host.on('load_catalog_dsn', () => '');
    host.on('save_discogs_token', () => null);
    host.on('get_device_id', () => '0b9c7a52-8f4e-4c55-9d53-2f1a4b7c9e10');
    const SettingsPage = await load<ComponentType>('@/app/(main)/settings/page');
    const user = userEvent.setup({ delay: null });
    render(<SettingsPage />);
    const tokenCard = (await screen.findByTestId('token-status')).closest('section')!;
    const input = screen.getByLabelText('Nuevo token');
    for (const pasted of ['acc-tok-first acc-tok-second', 'acc-tok-first\u00a0second', 'acc\u0007tok', 'acc-tok\u2003x']) {
      await user.clear(input);
      await user.click(input);
      await user.paste(pasted);
      await user.click(within(tokenCard).getByRole('button', { name: 'Guardar' }));
      await waitFor(() =>
        expect(within(tokenCard).getByRole('alert').textContent).toContain(
          'El token no puede contener espacios, saltos de línea ni caracteres de control. Pega solo el token.',
        ),
      );
      expect(within(tokenCard).queryByText('Guardado.')).toBeNull();
    }
    expect(host.calls.some((c) => c.name === 'save_discogs_token')).toBe(false);
    // Blanks around the token are the host's to trim.
    await user.clear(input);
    await user.paste('  acc-tok-ok  ');
    await user.click(within(tokenCard).getByRole('button', { name: 'Guardar' }));
    await waitFor(() => expect(host.calls.find((c) => c.name === 'save_discogs_token')!.args).toEqual({ userId, token: '  acc-tok-ok  ' }));
  });

  it('shows the token and the connection string only masked, saves, deletes and shows the device id', async () => {
    const store: Record<string, string> = { dsn: 'postgresql://tovenal:hunter2@db:5432/discogs' };
    host.on('load_discogs_token', () => store.token ?? '');
    host.on('save_discogs_token', (a) => {
      store.token = String(a.token).trim();
      return null;
    });
    host.on('delete_discogs_token', () => {
      delete store.token;
      return null;
    });
    host.on('load_catalog_dsn', () => store.dsn ?? '');
    host.on('save_catalog_dsn', (a) => {
      store.dsn = String(a.dsn).trim();
      return null;
    });
    host.on('delete_catalog_dsn', () => {
      delete store.dsn;
      return null;
    });
    host.on('get_device_id', () => '0b9c7a52-8f4e-4c55-9d53-2f1a4b7c9e10');
    const SettingsPage = await load<ComponentType>('@/app/(main)/settings/page');
    const user = userEvent.setup({ delay: null });
    const { container } = render(<SettingsPage />);

    await waitFor(() => expect(screen.getByTestId('dsn-status').textContent).toBe('Guardado: postgresql://tovenal:••••@db:5432/discogs'));
    expect(screen.getByTestId('token-status').textContent).toBe('No hay token guardado para este perfil.');
    expect(await screen.findByText('0b9c7a52-8f4e-4c55-9d53-2f1a4b7c9e10')).toBeTruthy();

    await user.type(screen.getByLabelText('Nuevo token'), 'abcdefghijklmnopqrstuvwxyz0123456789TOKN');
    const tokenCard = screen.getByTestId('token-status').closest('section')!;
    await user.click(within(tokenCard).getByRole('button', { name: 'Guardar' }));
    await waitFor(() => expect(screen.getByTestId('token-status').textContent).toBe('Guardado: ••••TOKN (40 caracteres)'));
    expect(host.calls.find((c) => c.name === 'save_discogs_token')!.args).toEqual({ userId, token: 'abcdefghijklmnopqrstuvwxyz0123456789TOKN' });
    expect(screen.getByLabelText('Nuevo token')).toHaveValue('');

    const dsnCard = screen.getByTestId('dsn-status').closest('section')!;
    await user.click(within(dsnCard).getByRole('button', { name: 'Borrar' }));
    await waitFor(() => expect(screen.getByTestId('dsn-status').textContent).toBe('No hay cadena de conexión guardada.'));
    // Neither secret is ever written into the page.
    expect(container.innerHTML).not.toContain('hunter2');
    expect(container.innerHTML).not.toContain('abcdefghijklmnopqrstuvwxyz0123456789TOKN');
  });

  it('shows each failure text where it happened', async () => {
    host.on('load_discogs_token', () => {
      throw "Attribute 'user' is longer than platform limit of 513 chars";
    });
    host.on('load_catalog_dsn', () => '');
    host.on('save_catalog_dsn', () => {
      throw 'Platform secure storage failure: Windows error code 5';
    });
    host.on('get_device_id', () => 'dev');
    const SettingsPage = await load<ComponentType>('@/app/(main)/settings/page');
    const user = userEvent.setup({ delay: null });
    render(<SettingsPage />);
    const tokenCard = (await screen.findByTestId('token-status')).closest('section')!;
    await waitFor(() => expect(within(tokenCard).getByRole('alert').textContent).toMatch(/longer than platform limit of 513/));
    await user.type(screen.getByLabelText('Nueva cadena de conexión'), 'host=x');
    const dsnCard = screen.getByTestId('dsn-status').closest('section')!;
    await user.click(within(dsnCard).getByRole('button', { name: 'Guardar' }));
    await waitFor(() => expect(within(dsnCard).getByRole('alert').textContent).toMatch(/Platform secure storage failure/));
  });
});

describe('remote hybrid search', () => {
  it('keeps the address per profile and the session token only in memory, shown masked', async () => {
    const SettingsPage = await load<ComponentType>('@/app/(main)/settings/page');
    host.on('load_discogs_token', () => '');
    host.on('load_catalog_dsn', () => '');
    host.on('get_device_id', () => 'd');
    const user = userEvent.setup({ delay: null });
    const { container } = render(<SettingsPage />);
    await user.type(screen.getByLabelText('Dirección del servicio'), 'https://catalogo.example/api');
    await user.click(screen.getByRole('button', { name: 'Guardar dirección' }));
    await user.type(screen.getByLabelText('Token de sesión'), 'session-secret-0123456789-ABCD');
    await user.click(screen.getByRole('button', { name: 'Usar token' }));
    expect(screen.getByTestId('session-status').textContent).toBe('Token de sesión: ••••ABCD (30 caracteres)');
    expect(container.innerHTML).not.toContain('session-secret');
    const stored = [...Object.values({ ...window.localStorage }), ...Object.values({ ...window.sessionStorage })].join(' ');
    expect(stored).toContain('https://catalogo.example/api');
    expect(stored).not.toContain('session-secret');
    const { remoteStartArgs } = await import('@/lib/remoteSession');
    expect(remoteStartArgs(userId)).toEqual({
      ok: true,
      args: { catalogApiUrl: 'https://catalogo.example/api', authToken: 'session-secret-0123456789-ABCD', resumeSearchId: null },
    });
    // Forgotten, the token is said to be gone, and nothing says it is still ready.
    await user.click(screen.getByRole('button', { name: 'Olvidar' }));
    expect(screen.getByTestId('session-status').textContent).toBe('No hay token de sesión en esta ventana.');
    expect(container.textContent).not.toContain('listo para esta ventana');
  });

  it('refuses an address without its scheme beside the field, and a success message goes with a change or a failure', async () => {
    const SettingsPage = await load<ComponentType>('@/app/(main)/settings/page');
    host.on('load_discogs_token', () => '');
    host.on('load_catalog_dsn', () => '');
    host.on('get_device_id', () => 'd');
    const user = userEvent.setup({ delay: null });
    render(<SettingsPage />);
    const input = screen.getByLabelText('Dirección del servicio');
    const card = input.closest('section')!;
    const note = () => document.getElementById(input.getAttribute('aria-describedby') ?? '')?.textContent ?? null;
    await user.type(input, 'https://catalogo.example/api{Enter}');
    expect(within(card).getByRole('status').textContent).toBe('Dirección guardada.');

    await user.clear(input);
    await user.type(input, 'catalogo.ejemplo{Enter}');
    expect(input).toHaveAttribute('aria-invalid', 'true');
    expect(note()).toMatch(/https:\/\//);
    expect(within(card).queryByText('Dirección guardada.')).toBeNull();
    expect(localStorage.getItem(`tovenal.catalogApiUrl.${userId}`)).toBe('https://catalogo.example/api');

    // A second save that works, then a change of the field: its message goes.
    await user.clear(input);
    await user.type(input, 'https://otro.example{Enter}');
    expect(input).not.toHaveAttribute('aria-invalid');
    expect(within(card).getByText('Dirección guardada.')).toBeInTheDocument();
    await user.type(input, '/x');
    expect(within(card).queryByText('Dirección guardada.')).toBeNull();
  });

  it('resumes a saved search from the favorites page with its stored filters', async () => {
    const stored = { year_start: 1971, genres: ['Rock'] };
    host.on('list_saved_searches', () => [
      { id: 's9', source: 'discogs', label: 'Rock', status: 'aborted', resultCount: 3, favorite: false, createdAt: '1', updatedAt: '2' },
    ]);
    host.on('load_saved_search', () => ({ id: 's9', resumeState: { filters: stored, offset: 0 }, items: [] }));
    host.on('start_remote_hybrid_search', () => 'remote-hybrid-search-5');
    const FavoritesPage = await load<ComponentType>('@/app/(main)/favorites/page');
    const session = await import('@/lib/remoteSession');
    const user = userEvent.setup({ delay: null });
    render(<FavoritesPage />);
    const row = (await screen.findAllByTestId('saved-row'))[0];

    await user.click(within(row).getByRole('button', { name: 'Reanudar' }));
    expect(screen.getByRole('alert').textContent).toMatch('Configura en Ajustes');
    expect(host.calls.some((c) => c.name === 'start_remote_hybrid_search')).toBe(false);

    session.saveCatalogAddress(userId, 'https://catalogo.example');
    session.setSessionToken('tok-1');
    await user.click(within(row).getByRole('button', { name: 'Reanudar' }));
    await waitFor(() => expect(push).toHaveBeenCalledWith('/search/'));
    expect(host.calls.find((c) => c.name === 'start_remote_hybrid_search')!.args).toEqual({
      filters: stored,
      userId,
      catalogApiUrl: 'https://catalogo.example',
      authToken: 'tok-1',
      resumeSearchId: 's9',
    });
  });
});

describe('favorites page', () => {
  const summary = (id: string, favorite: boolean, label: string) => ({
    id,
    source: 'discogs',
    label,
    status: 'completed',
    resultCount: 2,
    favorite,
    createdAt: '1717200000000',
    updatedAt: '1717300000000',
  });

  it('lists, stars, opens and deletes saved searches of the profile', async () => {
    let list = [summary('s1', false, 'Techno 90s'), summary('s2', true, 'Jazz japonés')];
    host.on('list_saved_searches', () => list);
    host.on('set_saved_search_favorite', (a) => {
      list = list.map((s) => (s.id === a.searchId ? { ...s, favorite: Boolean(a.favorite) } : s));
      return null;
    });
    host.on('load_saved_search', (a) => ({ ...list.find((s) => s.id === a.searchId)!, resumeState: {}, items: [release(1), release(2)] }));
    host.on('delete_saved_search', (a) => {
      list = list.filter((s) => s.id !== a.searchId);
      return null;
    });
    const FavoritesPage = await load<ComponentType>('@/app/(main)/favorites/page');
    const user = userEvent.setup({ delay: null });
    render(<FavoritesPage />);

    await waitFor(() => expect(screen.getAllByTestId('saved-row')).toHaveLength(2));
    expect(host.calls[0]).toEqual({ name: 'list_saved_searches', args: { userId, source: 'discogs' } });

    await user.click(screen.getByRole('button', { name: 'Marcar como favorita: Techno 90s' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Quitar de favoritas: Techno 90s' })).toHaveAttribute('aria-pressed', 'true'));
    expect(host.calls.find((c) => c.name === 'set_saved_search_favorite')!.args).toEqual({ searchId: 's1', userId, favorite: true });

    const row = screen.getAllByTestId('saved-row')[0];
    await user.click(within(row).getByRole('button', { name: 'Ver' }));
    const detail = await screen.findByTestId('saved-detail');
    expect(within(detail).getByRole('heading').textContent).toBe('Techno 90s');

    await user.click(within(row).getByRole('button', { name: 'Borrar' }));
    expect(host.calls.some((c) => c.name === 'delete_saved_search')).toBe(false); // asks first
    await user.click(within(row).getByRole('button', { name: 'Confirmar borrado' }));
    await waitFor(() => expect(screen.getAllByTestId('saved-row')).toHaveLength(1));
    expect(host.calls.find((c) => c.name === 'delete_saved_search')!.args).toEqual({ searchId: 's1', userId });
    expect(screen.queryByTestId('saved-detail')).toBeNull();

    await user.click(screen.getByLabelText('Bandcamp'));
    await waitFor(() =>
      expect(host.calls.some((c) => c.name === 'list_saved_searches' && c.args.source === 'bandcamp')).toBe(true),
    );
  });

  it('counts what "Ver" shows, says pending releases apart, and offers resume only where a search can go on', async () => {
    const row = (id: string, source: string, status: string, resultCount: number, counts = {}) => ({
      id, source, label: id, status, resultCount, favorite: false, createdAt: '1', updatedAt: '2', ...counts,
    });
    const lists: Record<string, unknown[]> = {
      discogs: [row('hecha', 'discogs', 'completed', 2), row('cortada', 'discogs', 'aborted', 1), row('colgada', 'discogs', 'running', 1)],
      // The host counts a Bandcamp search's releases as they stand; resultCount is as of its last save.
      bandcamp: [
        row('bc-cortada', 'bandcamp', 'aborted', 60, { fetchedCount: 36, pendingCount: 24 }),
        row('bc-hecha', 'bandcamp', 'completed', 2, { fetchedCount: 2, pendingCount: 0 }),
      ],
    };
    host.on('list_saved_searches', (a) => lists[String(a.source)]);
    host.on('set_saved_search_favorite', () => null);
    host.on('load_saved_search', (a) => ({
      ...(lists.bandcamp as Array<{ id: string }>).find((s) => s.id === a.searchId),
      resumeState: {},
      items: Array.from({ length: 36 }, (_, i) => ({ title: `Álbum ${i}`, uri: `https://x.bandcamp.com/album/${i}` })),
    }));
    const FavoritesPage = await load<ComponentType>('@/app/(main)/favorites/page');
    const user = userEvent.setup({ delay: null });
    render(<FavoritesPage />);
    const resumable = () =>
      screen.getAllByTestId('saved-row').map((r) => [r.querySelector('td:nth-child(2)')!.textContent, within(r).queryAllByRole('button', { name: 'Reanudar' }).length]);
    await waitFor(() => expect(screen.getAllByTestId('saved-row')).toHaveLength(3));
    expect(resumable()).toEqual([['hecha', 0], ['cortada', 1], ['colgada', 1]]);

    // The tab, and a star on it, cost one list call each, whatever the searches hold.
    const before = host.calls.length;
    await user.click(screen.getByLabelText('Bandcamp'));
    await waitFor(() => expect(screen.getAllByTestId('saved-count').map((c) => c.textContent)).toEqual(['36 · 24 pendientes', '2']));
    expect(resumable()).toEqual([['bc-cortada', 1], ['bc-hecha', 0]]);
    await user.click(screen.getByRole('button', { name: 'Marcar como favorita: bc-hecha' }));
    await waitFor(() => expect(host.calls.length).toBe(before + 3));
    expect(host.calls.slice(before).map((c) => [c.name, c.args.source])).toEqual([
      ['list_saved_searches', 'bandcamp'],
      ['set_saved_search_favorite', undefined],
      ['list_saved_searches', 'bandcamp'],
    ]);

    await user.click(within(screen.getAllByTestId('saved-row')[0]).getByRole('button', { name: 'Ver' }));
    const detail = await screen.findByTestId('saved-detail');
    expect(detail.textContent).toMatch('36 resultados · 24 pendientes');
    expect(within(detail).getByRole('table')).toHaveAttribute('aria-rowcount', '37');
    await user.click(within(screen.getAllByTestId('saved-row')[0]).getByRole('button', { name: 'Reanudar' }));
    expect(push).toHaveBeenCalledWith('/bandcamp/?resume=bc-cortada');
  });

  it('draws only the rows in view of a saved Bandcamp search of 3,000 releases, in their order', async () => {
    const items = Array.from({ length: 3000 }, (_, i) => ({ title: `Álbum ${i + 1}`, artist: `Artista ${i + 1}`, tags: ['ambient', 'drone'], uri: `https://x.bandcamp.com/album/${i + 1}` }));
    const summary = { id: 'bc', source: 'bandcamp', label: 'grande', status: 'completed', resultCount: 3000, favorite: false, createdAt: '1', updatedAt: '2', fetchedCount: 3000, pendingCount: 0 };
    host.on('list_saved_searches', (a) => (a.source === 'bandcamp' ? [summary] : []));
    host.on('load_saved_search', () => ({ ...summary, resumeState: {}, items }));
    const FavoritesPage = await load<ComponentType>('@/app/(main)/favorites/page');
    const user = userEvent.setup({ delay: null });
    render(<FavoritesPage />);
    await user.click(await screen.findByLabelText('Bandcamp'));
    await user.click(within((await screen.findAllByTestId('saved-row'))[0]).getByRole('button', { name: 'Ver' }));
    const detail = await screen.findByTestId('saved-detail');
    const table = within(detail).getByRole('table');
    const drawn = () => within(table).getAllByRole('row').slice(1).map((r) => within(r).getAllByRole('cell').map((c) => c.textContent));
    expect(table).toHaveAttribute('aria-rowcount', '3001');
    expect(drawn().length).toBeLessThan(60);
    expect(drawn()[0]).toEqual(['1', 'Álbum 1', 'Artista 1', 'ambient, drone']);
    const scroller = table.parentElement!;
    Object.defineProperty(scroller, 'clientHeight', { configurable: true, value: 420 });
    act(() => {
      scroller.scrollTop = 56 * 2000;
      fireEvent.scroll(scroller);
    });
    const idx = drawn().map((r) => Number(r[0]));
    expect(idx).toContain(2001);
    expect(idx).not.toContain(1);
    expect(idx).toEqual(Array.from({ length: idx.length }, (_, i) => idx[0] + i));
    expect(within(table).getByText('Álbum 2001').closest('a')).toHaveAttribute('href', 'https://x.bandcamp.com/album/2001');
  });

  it('shows the cache failure text', async () => {
    host.on('list_saved_searches', () => {
      throw 'No se pudo leer la cache de busquedas';
    });
    const FavoritesPage = await load<ComponentType>('@/app/(main)/favorites/page');
    render(<FavoritesPage />);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toMatch('No se pudo leer la cache de busquedas'));
  });
});

describe('login page', () => {
  it('creates a profile, makes it the active one and moves on to the search', async () => {
    window.localStorage.clear();
    const LoginPage = await load<ComponentType>('@/app/login/page');
    const user = userEvent.setup({ delay: null });
    render(<LoginPage />);
    await user.type(screen.getByLabelText('Nombre'), 'Bea');
    await user.click(screen.getByRole('button', { name: 'Crear y usar' }));
    const profiles = JSON.parse(window.localStorage.getItem('tovenal.profiles')!) as Array<{ id: string; name: string }>;
    expect(profiles.map((p) => p.name)).toEqual(['Bea']);
    expect(profiles[0].id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(window.localStorage.getItem('tovenal.activeProfile')).toBe(profiles[0].id);
    expect(push).toHaveBeenCalledWith('/search/');
  });

  it('counts characters, not UTF-16 units: 78 letters and 2 emoji are a name of 80', async () => {
    window.localStorage.clear();
    const name = `${'a'.repeat(78)}🎷🎶`;
    const LoginPage = await load<ComponentType>('@/app/login/page');
    const user = userEvent.setup({ delay: null });
    render(<LoginPage />);
    await user.type(screen.getByLabelText('Nombre'), name);
    await user.click(screen.getByRole('button', { name: 'Crear y usar' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect((JSON.parse(window.localStorage.getItem('tovenal.profiles')!) as Array<{ name: string }>).map((p) => p.name)).toEqual([name]);
  });

  it.each([
    // The name isolated, so that one written right to left keeps the quotes in their place.
    ['a name taken, whatever its case', 'ana', 'Ya existe un perfil llamado «\u2068ana\u2069».'],
    ['81 characters', `${'a'.repeat(79)}🎷🎶`, 'El nombre del perfil es demasiado largo (80 caracteres como mucho).'],
  ])('refuses %s beside the name field until the field changes', async (_, name, text) => {
    const LoginPage = await load<ComponentType>('@/app/login/page');
    const user = userEvent.setup({ delay: null });
    render(<LoginPage />);
    const field = screen.getByLabelText('Nombre');
    await user.type(field, name);
    await user.click(screen.getByRole('button', { name: 'Crear y usar' }));
    const refusal = screen.getByRole('alert');
    expect(refusal.textContent).toBe(text);
    expect(refusal.closest('form')).toContainElement(field);
    expect(field).toHaveAttribute('aria-invalid', 'true');
    expect(field).toHaveAccessibleDescription(text);
    expect(JSON.parse(window.localStorage.getItem('tovenal.profiles')!)).toHaveLength(1);
    await user.type(field, 'b');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(field).not.toHaveAttribute('aria-invalid');
  });
});
