import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ComponentType } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createProfile } from '@/lib/profile';
import { saveListings } from '@/lib/sellers';
import { installFakeHost, release, type FakeHost } from './fakeHost';

vi.mock('next/navigation', () => ({
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), back: vi.fn(), prefetch: vi.fn() }),
  usePathname: () => '/sellers/',
}));

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  const id = createProfile('Ana').id;
  // Four saved listings; the host re-checks them in this order.
  saveListings(id, [1, 2, 3, 4].map((i) => release(i, { listing_id: 500 + i, release_id: 10 + i })));
});

// With the structured fields the text is not read, so it need not follow the usual wording.
const failure = (releaseId: number, fields: boolean) =>
  fields ? `Discogs no devolvio ${releaseId}: 502` : `No se pudo comprobar el disco ${releaseId}: Discogs devolvio un error inesperado: 502`;

// The events of one re-check: listing 2 passes, listings 1 and 3 cannot be checked, 4 no longer passes.
// `fields` says whether the host sends the structured counts or only its texts.
function run(fields: boolean) {
  const extra = (unchecked: number) => (fields ? { unchecked } : {});
  const status = (processed: number, unchecked: number, more: Record<string, unknown> = {}) => ({
    event: 'status',
    payload: { found: processed > 1 ? 1 : 0, page: 1, processed, total_items: 4, total_pages: 1, ...extra(unchecked), ...more },
  });
  const failed = (processed: number, unchecked: number, releaseId: number) =>
    status(processed, unchecked, { message: failure(releaseId, fields), ...(fields ? { release_id: releaseId } : {}) });
  return [
    status(0, 0, { message: 'Comprobando 4 discos guardados...' }),
    status(1, 0),
    failed(1, 1, 11),
    status(2, 1),
    { event: 'item', payload: { card: release(2, { listing_id: 502, release_id: 12 }), idx: 1 } },
    status(2, 1),
    status(3, 1),
    failed(3, 2, 13),
    status(4, 2),
    { event: 'done', payload: { found: 1, processed: 4, reason: 'end_pages', ...extra(2) } },
  ];
}

async function recheck(fields: boolean) {
  host.on('verify_saved_seller_releases', () => 'saved-seller-verify-1');
  vi.resetModules();
  const Page = ((await import('@/app/(main)/sellers/page')) as { default: ComponentType }).default;
  const user = userEvent.setup({ delay: null });
  render(<Page />);
  await user.click(screen.getByTestId('recheck'));
  await waitFor(() => expect(host.calls.some((c) => c.name === 'verify_saved_seller_releases')).toBe(true));
  const events = run(fields);
  const send = (es: typeof events) =>
    act(() => {
      for (const e of es) host.emit('discogs-search', { search_id: 'saved-seller-verify-1', ...e });
    });
  send(events.slice(0, 3));
  // Under way, the bar counts the listings taken up of all that were sent.
  await waitFor(() => expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('1'));
  expect(screen.getByRole('progressbar').getAttribute('aria-valuemax')).toBe('4');
  send(events.slice(3));
}

describe('re-check of saved listings', () => {
  it.each([
    ['with the counts the host sends', true],
    ['from the texts alone', false],
  ])('counts the listings that could not be checked apart and shows them, %s', async (_, fields) => {
    await recheck(fields);
    const result = screen.getByTestId('recheck-result');
    await waitFor(() =>
      expect(result.textContent).toContain('1 de 4 anuncios guardados siguen cumpliendo los filtros; 2 no se pudieron comprobar.'),
    );
    const unchecked = [...screen.getByTestId('recheck-unchecked').querySelectorAll('li')].map((li) => li.textContent);
    expect(unchecked).toEqual([
      `Disco 1: no se pudo comprobar. Detalle: ${failure(11, fields)}`,
      `Disco 3: no se pudo comprobar. Detalle: ${failure(13, fields)}`,
    ]);
  });
});
