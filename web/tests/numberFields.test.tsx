import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ComponentType } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createProfile } from '@/lib/profile';
import { saveListings } from '@/lib/sellers';
import { installFakeHost, release, type FakeHost } from './fakeHost';

vi.mock('next/navigation', () => ({
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), back: vi.fn(), prefetch: vi.fn() }),
  usePathname: () => '/search/',
}));

let host: FakeHost;
let userId: string;
beforeEach(() => {
  host = installFakeHost();
  userId = createProfile('Ana').id;
  host.on('start_catalog_search', () => 'catalog-search-1');
  host.on('start_bandcamp_search', () => 'bandcamp-search-1');
  host.on('find_running_saved_search', () => null);
});

type Kind = 'decimal' | 'rating' | 'whole' | 'bandcamp';

// Where each kind of field lives, and where its number goes in the start call.
const FIELD: Record<Kind, { page: string; label: RegExp; button: string; command: string; sent: (args: Record<string, unknown>) => unknown }> = {
  decimal: { page: 'search', label: /^Precio mínimo$/, button: 'Buscar', command: 'start_catalog_search', sent: (a) => (a.filters as Record<string, unknown>).precio_minimo },
  rating: { page: 'search', label: /^Valoración mínima$/, button: 'Buscar', command: 'start_catalog_search', sent: (a) => (a.filters as Record<string, unknown>).rating_min },
  whole: { page: 'search', label: /^Have mínimo$/, button: 'Buscar', command: 'start_catalog_search', sent: (a) => (a.filters as Record<string, unknown>).have_min },
  bandcamp: { page: 'bandcamp', label: /Máximo de resultados/, button: 'Buscar en Bandcamp', command: 'start_bandcamp_search', sent: (a) => (a.filters as Record<string, unknown>).maxResults },
};

// What a person types, as people write numbers here, and what must reach the host: the number
// meant, or a message beside the field and no start at all.
const CASES: Array<[string, Record<Kind, number | null | RegExp>]> = [
  ['1.000', { decimal: 1000, rating: 1, whole: 1000, bandcamp: 1000 }],
  ['1.000,50', { decimal: 1000.5, rating: /\S/, whole: /entero/, bandcamp: /entero/ }],
  ['12,50', { decimal: 12.5, rating: /de 0 a 5/, whole: /entero/, bandcamp: /entero/ }],
  [' 12 ', { decimal: 12, rating: /de 0 a 5/, whole: 12, bandcamp: 12 }],
  ['4,5', { decimal: 4.5, rating: 4.5, whole: /entero/, bandcamp: /entero/ }],
  ['4.5', { decimal: /coma/, rating: 4.5, whole: /entero/, bandcamp: /entero/ }],
  ['1.000.000', { decimal: 1000000, rating: /\S/, whole: 1000000, bandcamp: 1000000 }],
  ['1e3', { decimal: /\S/, rating: /\S/, whole: /\S/, bandcamp: /\S/ }],
  ['12€', { decimal: /\S/, rating: /\S/, whole: /\S/, bandcamp: /\S/ }],
  ['-5', { decimal: /negativo/, rating: /de 0 a 5/, whole: /negativo/, bandcamp: /negativo/ }],
  ['10.00', { decimal: /coma/, rating: /\S/, whole: /\S/, bandcamp: /\S/ }],
  ['', { decimal: 0, rating: 0, whole: 0, bandcamp: null }],
];

async function typeAndStart(kind: Kind, text: string) {
  const f = FIELD[kind];
  vi.resetModules();
  const Page = ((await import(`@/app/(main)/${f.page}/page`)) as { default: ComponentType }).default;
  const user = userEvent.setup({ delay: null });
  render(<Page />);
  if (kind === 'bandcamp') await user.type(screen.getByLabelText('Etiquetas de Bandcamp'), 'ambient{Enter}');
  const input = screen.getByLabelText(f.label);
  await user.clear(input);
  if (text) await user.type(input, text);
  await user.click(screen.getByRole('button', { name: f.button }));
  return input;
}

describe('numeric fields', () => {
  const rows = CASES.flatMap(([text, want]) => (Object.keys(want) as Kind[]).map((kind) => [kind, text, want[kind]] as const));
  it.each(rows)('%s field, typed %j → %s', async (kind, text, want) => {
    const input = await typeAndStart(kind, text);
    const f = FIELD[kind];
    if (want instanceof RegExp) {
      await waitFor(() => expect(input).toHaveAttribute('aria-invalid', 'true'));
      const note = document.getElementById(input.getAttribute('aria-describedby') ?? '');
      expect(note?.textContent).toMatch(want);
      // The refused field is where the person is taken to.
      expect(document.activeElement).toBe(input);
      expect(host.calls.filter((c) => c.name === f.command)).toEqual([]);
    } else {
      await waitFor(() => expect(host.calls.some((c) => c.name === f.command)).toBe(true));
      expect(f.sent(host.calls.find((c) => c.name === f.command)!.args)).toBe(want);
      expect(input).not.toHaveAttribute('aria-invalid');
    }
  });

  it('says beside Bandcamp\'s button how many fields are wrong', async () => {
    await typeAndStart('bandcamp', '12€');
    await waitFor(() => expect(screen.getByTestId('form-errors').textContent).toMatch(/hay un campo/));
  });

  // The re-check of saved listings starts from the same fields with a button of its own.
  it('reads the filters of the saved listings\' re-check the same way, and refuses beside the field', async () => {
    saveListings(userId, [release(1, { listing_id: 501 })]);
    host.on('verify_saved_seller_releases', () => 'saved-seller-verify-1');
    vi.resetModules();
    const Page = ((await import('@/app/(main)/sellers/page')) as { default: ComponentType }).default;
    const user = userEvent.setup({ delay: null });
    render(<Page />);
    const input = screen.getByLabelText('Precio máximo');
    await user.clear(input);
    await user.type(input, '12.5');
    await user.click(screen.getByTestId('recheck'));
    await waitFor(() => expect(input).toHaveAttribute('aria-invalid', 'true'));
    expect(document.activeElement).toBe(input);
    expect(host.calls.filter((c) => c.name === 'verify_saved_seller_releases')).toEqual([]);
    await user.clear(input);
    await user.type(input, '1.000');
    await user.click(screen.getByTestId('recheck'));
    await waitFor(() => expect(host.calls.some((c) => c.name === 'verify_saved_seller_releases')).toBe(true));
    const call = host.calls.find((c) => c.name === 'verify_saved_seller_releases')!;
    expect((call.args.filters as Record<string, unknown>).precio_maximo).toBe(1000);
  });
});
