import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent, { type UserEvent } from '@testing-library/user-event';
import type { ComponentType } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createProfile } from '@/lib/profile';
import { installFakeHost, release, type FakeHost } from './fakeHost';

vi.mock('next/navigation', () => ({
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), back: vi.fn(), prefetch: vi.fn() }),
  usePathname: () => '/',
}));

let host: FakeHost;
beforeEach(() => {
  localStorage.clear();
  host = installFakeHost();
  createProfile('Ana');
});

const HOST_TEXT = 'error sending request for url (http://127.0.0.1:9/x): connection refused';
const done = (search_id: string, payload: Record<string, unknown>) => ({ search_id, event: 'done', payload });

interface Case {
  name: string;
  page: string;
  setup: () => void;
  act: (user: UserEvent) => Promise<void>;
  lead: string;
}

async function startSearch(user: UserEvent) {
  await user.click(screen.getByRole('button', { name: 'Buscar' }));
}

const cases: Case[] = [
  {
    name: 'a search the host refuses to start',
    page: '@/app/(main)/search/page',
    setup: () => host.on('start_catalog_search', () => { throw HOST_TEXT; }),
    act: startSearch,
    lead: 'No se pudo iniciar la búsqueda.',
  },
  {
    name: 'a search that ends in error',
    page: '@/app/(main)/search/page',
    setup: () => host.on('start_catalog_search', () => 'catalog-search-1'),
    act: async (user) => {
      await startSearch(user);
      await screen.findByRole('button', { name: 'Cancelar búsqueda' });
      act(() => host.emit('discogs-search', done('catalog-search-1', { message: HOST_TEXT, reason: 'error' })));
    },
    lead: 'La búsqueda falló.',
  },
  {
    name: 'a CSV that cannot be saved',
    page: '@/app/(main)/search/page',
    setup: () => {
      host.on('start_catalog_search', () => 'catalog-search-1');
      host.on('save_csv_to_downloads', () => { throw HOST_TEXT; });
    },
    act: async (user) => {
      await startSearch(user);
      await screen.findByRole('button', { name: 'Cancelar búsqueda' });
      act(() => {
        host.emit('discogs-search', { search_id: 'catalog-search-1', event: 'item', payload: { card: release(1), idx: 1 } });
        host.emit('discogs-search', done('catalog-search-1', { found: 1, processed: 1, reason: 'catalog_complete' }));
      });
      await user.click(await screen.findByRole('button', { name: 'Exportar CSV' }));
    },
    lead: 'No se pudo guardar el CSV.',
  },
  {
    name: 'a Bandcamp search that ends in error',
    page: '@/app/(main)/bandcamp/page',
    setup: () => host.on('start_bandcamp_search', () => 'bandcamp-search-1'),
    act: async (user) => {
      await user.type(screen.getByLabelText('Etiquetas de Bandcamp'), 'ambient{Enter}');
      await user.click(screen.getByRole('button', { name: 'Buscar en Bandcamp' }));
      await waitFor(() => expect(host.calls.some((c) => c.name === 'start_bandcamp_search')).toBe(true));
      await waitFor(() => expect(host.listenerCount('bandcamp-search')).toBeGreaterThan(0));
      act(() => host.emit('bandcamp-search', done('bandcamp-search-1', { message: HOST_TEXT, reason: 'error' })));
    },
    lead: 'La búsqueda en Bandcamp falló.',
  },
  {
    name: 'a token that cannot be saved',
    page: '@/app/(main)/settings/page',
    setup: () => {
      host.on('load_discogs_token', () => '');
      host.on('load_catalog_dsn', () => '');
      host.on('get_device_id', () => 'device-1');
      host.on('save_discogs_token', () => { throw HOST_TEXT; });
    },
    act: async (user) => {
      await user.type(await screen.findByLabelText('Nuevo token'), 'abcdef0123456789{Enter}');
    },
    lead: 'No se pudo guardar el token de Discogs.',
  },
  {
    name: 'an update check that fails',
    page: '@/app/(main)/settings/page',
    setup: () => {
      host.on('load_discogs_token', () => '');
      host.on('load_catalog_dsn', () => '');
      host.on('get_device_id', () => 'device-1');
      host.on('check_app_update', () => { throw HOST_TEXT; });
    },
    act: async (user) => {
      await user.click(screen.getByRole('button', { name: 'Buscar actualizaciones' }));
    },
    lead: 'No se pudo comprobar si hay actualizaciones.',
  },
  {
    name: 'a seller whose inventory cannot be read',
    page: '@/app/(main)/sellers/page',
    setup: () => {
      host.on('begin_or_resume_seller_refresh', () => ({ nextPage: 1 }));
      host.on('start_seller_inventory_search', () => 'seller-search-1');
    },
    act: async (user) => {
      await user.type(screen.getByLabelText('Nombre del vendedor en Discogs'), 'nadie{Enter}');
      await waitFor(() => expect(host.calls.some((c) => c.name === 'start_seller_inventory_search')).toBe(true));
      await waitFor(() => expect(screen.getByTestId('seller-start-info').textContent).not.toBe(''));
      act(() => host.emit('discogs-search', done('seller-search-1', { message: HOST_TEXT, reason: 'error' })));
    },
    lead: 'La actualización falló.',
  },
];

describe('a failure of the host', () => {
  it.each(cases)('$name: our sentence first, the host text after it, said once', async (c) => {
    c.setup();
    vi.resetModules();
    const Page = ((await import(c.page)) as { default: ComponentType }).default;
    const user = userEvent.setup({ delay: null });
    render(<Page />);
    await c.act(user);
    const alert = await screen.findByRole('alert');
    expect(alert.querySelector('.failure-lead')?.textContent).toBe(c.lead);
    expect(alert.querySelector('[data-testid=failure-detail]')?.textContent).toBe(HOST_TEXT);
    // Nothing else says it again, as another alert or as a status.
    const saying = [...document.querySelectorAll('[role=alert], [role=status]')].filter((e) => e.textContent?.includes(HOST_TEXT));
    expect(saying).toEqual([alert]);
  });
});
