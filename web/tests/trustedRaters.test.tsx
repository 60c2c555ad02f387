import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ComponentType } from 'react';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { chooseProfile, createProfile } from '@/lib/profile';
import { parseReleaseId } from '@/lib/trustedRaters';
import { installFakeHost, release, type FakeHost } from './fakeHost';

vi.mock('next/navigation', () => ({
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), back: vi.fn(), prefetch: vi.fn() }),
  usePathname: () => '/trusted-raters/',
}));

async function load<T>(path: string): Promise<T> {
  vi.resetModules();
  return ((await import(path)) as { default: T }).default;
}

let host: FakeHost;
let userId: string;
beforeEach(() => {
  localStorage.clear();
  window.history.replaceState(null, '', '/trusted-raters/');
  host = installFakeHost();
  userId = createProfile('Ana').id;
});

describe('trusted raters page', () => {
  it('keeps the list per profile and shows who rated the release', async () => {
    host.on('fetch_rater_ratings', () => [{ username: 'luis', rating: 5 }]);
    const Page = await load<ComponentType>('@/app/(main)/trusted-raters/page');
    const user = userEvent.setup({ delay: null });
    const { unmount } = render(<Page />);
    for (const n of ['luis', ' marta ', 'LUIS']) {
      await user.type(screen.getByLabelText('Usuario de Discogs'), n);
      await user.click(screen.getByRole('button', { name: 'Añadir' }));
    }
    expect(screen.getByRole('alert').textContent).toMatch(/«LUIS» ya está en la lista/);
    expect(within(screen.getByTestId('raters')).getAllByRole('listitem').map((li) => li.firstChild?.textContent)).toEqual(['luis', 'marta']);

    await user.type(screen.getByLabelText('Edición de Discogs'), 'https://www.discogs.com/es/release/249504-Rick-Astley');
    await user.click(screen.getByRole('button', { name: 'Consultar' }));
    await waitFor(() => expect(screen.getByTestId('rater-results')).toBeInTheDocument());
    const call = host.calls.find((c) => c.name === 'fetch_rater_ratings')!;
    expect(call.args).toEqual({ userId, releaseId: 249504, usernames: ['luis', 'marta'] });
    expect(screen.getAllByTestId('rater-row').map((r) => r.textContent)).toEqual(['luis5 / 5', 'martaSin valoración']);
    expect(screen.getByTestId('rater-results').textContent).toMatch(/1 de 2 usuarios la valoraron; media 5/);
    unmount();

    // Another profile has a list of its own; the first keeps its own.
    const other = createProfile('Eva');
    const second = render(<Page />);
    expect(screen.getByTestId('raters-empty')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Consultar' }));
    expect(screen.getByRole('alert').textContent).toMatch(/número de la edición/);
    await user.type(screen.getByLabelText('Edición de Discogs'), '7');
    await user.click(screen.getByRole('button', { name: 'Consultar' }));
    expect(screen.getByRole('alert').textContent).toMatch(/al menos un usuario/);
    expect(host.calls.filter((c) => c.name === 'fetch_rater_ratings')).toHaveLength(1);
    expect(localStorage.getItem(`tovenal.trustedRaters.${other.id}`)).toBeNull();
    second.unmount();
    chooseProfile(userId);
    render(<Page />);
    expect(screen.getByTestId('raters').textContent).toMatch(/luis.*marta/);
  });

  it('tells a rater who could not be asked apart from one who has not rated', async () => {
    localStorage.setItem(`tovenal.trustedRaters.${userId}`, JSON.stringify(['luis', 'marta', 'roto', 'mudo']));
    host.on('fetch_rater_ratings', () => [
      { username: 'luis', rating: 4 },
      { username: 'roto', error: 'HTTP 500 Internal Server Error' },
      { username: 'mudo', error: 'error sending request for url (http://127.0.0.1:9/releases/7/rating/mudo): connection closed' },
    ]);
    const Page = await load<ComponentType>('@/app/(main)/trusted-raters/page');
    const user = userEvent.setup({ delay: null });
    render(<Page />);
    await user.type(screen.getByLabelText('Edición de Discogs'), '7');
    await user.click(screen.getByRole('button', { name: 'Consultar' }));
    await waitFor(() => expect(screen.getByTestId('rater-results')).toBeInTheDocument());
    const rows = screen.getAllByTestId('rater-row').map((r) => r.textContent);
    expect(rows.slice(0, 2)).toEqual(['luis4 / 5', 'martaSin valoración']);
    expect(rows[2]).toBe('rotoNo se pudo consultar. Detalle: HTTP 500 Internal Server Error');
    expect(rows[3]).toMatch(/^mudoNo se pudo consultar\. Detalle: error sending request/);
    // The summary counts only the raters who answered; the others are a failure, not "not rated".
    const results = screen.getByTestId('rater-results');
    expect(within(results).getByRole('status').textContent).toBe('Edición 7: 1 de 2 usuarios que respondieron la valoraron; media 4.');
    expect(within(results).getByRole('alert').textContent).toMatch(
      /^No se pudo preguntar a Discogs por la valoración de 2 usuarios: roto, mudo\. Detalle: roto: HTTP 500 Internal Server Error; mudo: error sending/,
    );
  });

  it('says nothing of ratings when no rater could be asked', async () => {
    localStorage.setItem(`tovenal.trustedRaters.${userId}`, JSON.stringify(['luis']));
    host.on('fetch_rater_ratings', () => [{ username: 'luis', error: 'HTTP 503 Service Unavailable' }]);
    const Page = await load<ComponentType>('@/app/(main)/trusted-raters/page');
    const user = userEvent.setup({ delay: null });
    render(<Page />);
    await user.type(screen.getByLabelText('Edición de Discogs'), '1234');
    await user.click(screen.getByRole('button', { name: 'Consultar' }));
    await waitFor(() => expect(screen.getByTestId('rater-results')).toBeInTheDocument());
    expect(screen.queryByText(/la valoró/)).toBeNull();
    expect(screen.getByRole('alert').textContent).toBe(
      'No se pudo preguntar a Discogs por la valoración de luis. Detalle: HTTP 503 Service Unavailable',
    );
  });

  it('takes the release from the address and shows the host text of a failure', async () => {
    localStorage.setItem(`tovenal.trustedRaters.${userId}`, JSON.stringify(['luis']));
    window.history.replaceState(null, '', '/trusted-raters/?release=1234');
    host.on('fetch_rater_ratings', () => {
      throw 'No hay token local de Discogs. Ve a Settings y guarda un personal access token.';
    });
    const Page = await load<ComponentType>('@/app/(main)/trusted-raters/page');
    const user = userEvent.setup({ delay: null });
    render(<Page />);
    await waitFor(() => expect(screen.getByLabelText('Edición de Discogs')).toHaveValue('1234'));
    await user.click(screen.getByRole('button', { name: 'Consultar' }));
    await waitFor(() =>
      expect(screen.getByRole('alert').querySelector('.failure')?.textContent).toBe(
        'No se pudieron consultar las valoraciones de la edición 1234. Detalle: No hay token local de Discogs. Ve a Settings y guarda un personal access token.',
      ),
    );
    expect(host.calls.find((c) => c.name === 'fetch_rater_ratings')!.args.releaseId).toBe(1234);
  });

  it('reads release ids and addresses', () => {
    expect(['42', ' 42 ', 'https://www.discogs.com/release/42-x', 'discogs.com/es/release/42', '0', '-1', '4.5', 'x', '9'.repeat(20)].map(parseReleaseId)).toEqual([
      42, 42, 42, 42, null, null, null, null, null,
    ]);
  });
});

describe('styles of a catalogue row', () => {
  // jsdom lays nothing out: the virtualised table needs a viewport to draw rows into.
  const saved: Record<string, PropertyDescriptor | undefined> = {};
  beforeAll(() => {
    for (const k of ['offsetHeight', 'clientHeight', 'offsetWidth', 'clientWidth']) {
      saved[k] = Object.getOwnPropertyDescriptor(HTMLElement.prototype, k);
      Object.defineProperty(HTMLElement.prototype, k, { configurable: true, get: () => (k.endsWith('Height') ? 560 : 1200) });
    }
  });
  afterAll(() => {
    for (const [k, d] of Object.entries(saved)) if (d) Object.defineProperty(HTMLElement.prototype, k, d);
  });

  it('are fetched on demand with the release id as text, and a failure shows its text', async () => {
    host.on('start_catalog_search', () => 'catalog-search-1');
    host.on('fetch_release_styles', (a) => {
      if (a.releaseId === '1002') throw 'HTTP 404 Not Found';
      return ['Deep House', 'Garage'];
    });
    const SearchPage = await load<ComponentType>('@/app/(main)/search/page');
    const user = userEvent.setup({ delay: null });
    render(<SearchPage />);
    await user.click(screen.getByRole('button', { name: 'Buscar' }));
    await waitFor(() => expect(host.calls.some((c) => c.name === 'start_catalog_search')).toBe(true));
    act(() => {
      // Catalogue rows have no release id: it is read from their address.
      const cards = [release(1), release(2, { release_id: null, uri: 'https://www.discogs.com/release/1002-Disco-2' }), release(3, { release_id: null, uri: '' })];
      cards.forEach((card, i) => host.emit('discogs-search', { search_id: 'catalog-search-1', event: 'item', payload: { card, idx: i + 1 } }));
    });
    await waitFor(() => expect(screen.getAllByTestId('row-lookups')).toHaveLength(2));
    expect(screen.queryByRole('button', { name: 'Consultar estilos en Discogs: Disco 3' })).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Consultar estilos en Discogs: Disco 1' }));
    await waitFor(() => expect(screen.getByTestId('row-styles').textContent).toBe('Deep House, Garage'));
    expect(host.calls.find((c) => c.name === 'fetch_release_styles')!.args).toEqual({ userId, releaseId: '1001' });
    await user.click(screen.getByRole('button', { name: 'Consultar estilos en Discogs: Disco 2' }));
    await waitFor(() =>
      expect(screen.getByTestId('row-styles-error').textContent).toBe('No se pudieron leer los estilos de la edición 1002. Detalle: HTTP 404 Not Found'),
    );
    expect(screen.getByRole('link', { name: 'Valoraciones de confianza: Disco 2' })).toHaveAttribute('href', expect.stringMatching(/^\/trusted-raters\/?\?release=1002$/));
  });
});
