import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState, type ComponentType } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { TagInput } from '@/components/TagInput';
import { createProfile } from '@/lib/profile';
import { installFakeHost, type FakeHost } from './fakeHost';

vi.mock('next/navigation', () => ({
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), back: vi.fn(), prefetch: vi.fn() }),
  usePathname: () => '/bandcamp/',
}));

function Harness({ start = [] as string[], max }: { start?: string[]; max?: number }) {
  const [values, setValues] = useState(start);
  return <TagInput id="t" label="Etiquetas" values={values} onChange={setValues} max={max} noun="etiquetas" />;
}

const tags = () => screen.queryAllByRole('button', { name: /^Quitar / }).map((b) => b.getAttribute('aria-label')!.slice('Quitar '.length));

describe('tag input', () => {
  // Typed text (then Enter, or leaving the field), the tags it leaves, and what stays in the field.
  it.each([
    ['techno, dub{Enter}', [], ['techno', 'dub'], ''],
    ['jazz,{Enter}', [], ['jazz'], ''],
    ['  ,, deep house ,  ,dub ,{Enter}', [], ['deep house', 'dub'], ''],
    [' , {Enter}', [], [], ''],
    ['dub, techno{Enter}', ['dub'], ['dub', 'techno'], ''],
    ['a, b{Enter}', ['x', 'y', 'z'], ['x', 'y', 'z', 'a'], 'b'],
    ['f{Enter}', ['a', 'b', 'c', 'd'], ['a', 'b', 'c', 'd'], 'f'],
    ['house, acid{Tab}', [], ['house', 'acid'], ''],
  ])('%j on %j gives %j, leaving %j', async (typed, start, want, left) => {
    const user = userEvent.setup({ delay: null });
    render(<Harness start={start} max={4} />);
    const input = screen.getByLabelText('Etiquetas');
    await user.type(input, typed);
    expect(tags()).toEqual(want);
    expect(input).toHaveValue(left);
    if (left) {
      // A tag beyond the limit is refused in words beside the field, and kept there to see.
      expect(input).toHaveAttribute('aria-invalid', 'true');
      expect(document.getElementById(input.getAttribute('aria-describedby')!)?.textContent).toBe('Como mucho 4 etiquetas');
    } else {
      expect(input).not.toHaveAttribute('aria-invalid');
    }
  });

  it('drops the limit message once the field changes', async () => {
    const user = userEvent.setup({ delay: null });
    render(<Harness start={['a']} max={1} />);
    const input = screen.getByLabelText('Etiquetas');
    await user.type(input, 'b{Enter}');
    expect(input).toHaveAttribute('aria-invalid', 'true');
    await user.click(screen.getByRole('button', { name: 'Quitar a' }));
    await user.type(input, '{Enter}');
    expect(tags()).toEqual(['b']);
    expect(input).not.toHaveAttribute('aria-invalid');
  });
});

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  createProfile('Ana');
});

async function page(path: string) {
  vi.resetModules();
  return ((await import(path)) as { default: ComponentType }).default;
}

describe('lists typed with commas on the pages', () => {
  it('asks Bandcamp for each tag typed with commas, and refuses a sixth', async () => {
    host.on('start_bandcamp_search', () => 'bandcamp-search-1');
    host.on('find_running_saved_search', () => null);
    const Page = await page('@/app/(main)/bandcamp/page');
    const user = userEvent.setup({ delay: null });
    render(<Page />);
    const input = screen.getByLabelText('Etiquetas de Bandcamp');
    await user.type(input, 'techno, dub,{Enter}jazz, a, b, c{Enter}');
    expect(input).toHaveValue('c');
    expect(document.getElementById(input.getAttribute('aria-describedby')!)?.textContent).toMatch(/Como mucho 5/);
    await user.clear(input);
    await user.click(screen.getByRole('button', { name: 'Buscar en Bandcamp' }));
    await waitFor(() => expect(host.calls.some((c) => c.name === 'start_bandcamp_search')).toBe(true));
    expect((host.calls.find((c) => c.name === 'start_bandcamp_search')!.args.filters as { tags: string[] }).tags).toEqual(['techno', 'dub', 'jazz', 'a', 'b']);
  });

  it('adds the raters typed with commas, says which were there already and refuses beyond the limit', async () => {
    const { MAX_RATERS } = await import('@/lib/trustedRaters');
    const Page = await page('@/app/(main)/trusted-raters/page');
    const user = userEvent.setup({ delay: null });
    render(<Page />);
    const input = screen.getByLabelText('Usuario de Discogs');
    const note = () => document.getElementById(input.getAttribute('aria-describedby') ?? '')?.textContent ?? null;
    const names = () => within(screen.getByTestId('raters')).getAllByRole('listitem').map((li) => li.firstChild?.textContent);
    await user.type(input, ' luis , marta,{Enter}');
    expect(names()).toEqual(['luis', 'marta']);
    expect(input).toHaveValue('');
    expect(note()).toBeNull();
    await user.type(input, 'LUIS, eva{Enter}');
    expect(names()).toEqual(['luis', 'marta', 'eva']);
    expect(note()).toMatch(/«LUIS» ya está en la lista/);
    await user.clear(input);
    await user.click(input);
    await user.paste(Array.from({ length: MAX_RATERS }, (_, i) => `u${i}`).join(', '));
    await user.keyboard('{Enter}');
    expect(names()).toHaveLength(MAX_RATERS);
    expect(input).toHaveValue(['u97', 'u98', 'u99'].join(', '));
    expect(note()).toMatch(new RegExp(`${MAX_RATERS} usuarios como mucho`));
  });
});
