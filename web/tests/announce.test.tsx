import { render, screen, waitFor } from '@testing-library/react';
import userEvent, { type UserEvent } from '@testing-library/user-event';
import type { ComponentType } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createProfile } from '@/lib/profile';
import { installFakeHost } from './fakeHost';

vi.mock('next/navigation', () => ({
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), back: vi.fn(), prefetch: vi.fn() }),
  usePathname: () => '/',
}));

beforeEach(() => {
  localStorage.clear();
  installFakeHost();
  createProfile('Ana');
});

const statuses = () => [...document.querySelectorAll('[role=status]')].map((e) => e.textContent ?? '').filter((t) => t !== '');

// Each action that changes a list only by redrawing it, and what a status region then says.
const cases: Array<[string, string, (user: UserEvent) => Promise<void>, string[]]> = [
  ['a tag added and removed', '@/app/(main)/bandcamp/page', async (user) => {
    await user.type(screen.getByLabelText('Etiquetas de Bandcamp'), 'ambient{Enter}');
    await user.type(screen.getByLabelText('Etiquetas de Bandcamp'), 'dub{Enter}');
    await user.click(screen.getByRole('button', { name: 'Quitar ambient' }));
  }, ['«ambient» quitado de Etiquetas de Bandcamp.']],
  ['a rater added', '@/app/(main)/trusted-raters/page', async (user) => {
    await user.type(screen.getByLabelText('Usuario de Discogs'), 'luis{Enter}');
  }, ['«luis» añadido a tus usuarios de confianza.']],
  ['a rater removed', '@/app/(main)/trusted-raters/page', async (user) => {
    await user.type(screen.getByLabelText('Usuario de Discogs'), 'luis{Enter}');
    await user.click(screen.getByRole('button', { name: 'Quitar luis' }));
  }, ['«luis» quitado de tus usuarios de confianza.']],
  ['a profile no longer used', '@/app/login/page', async (user) => {
    await user.click(screen.getByRole('button', { name: 'Dejar de usar «Ana»' }));
  }, ['Ya no se usa el perfil «Ana».']],
];

describe('what a changed list says', () => {
  it.each(cases)('%s', async (_, page, act, said) => {
    vi.resetModules();
    const Page = ((await import(page)) as { default: ComponentType }).default;
    const user = userEvent.setup({ delay: null });
    render(<Page />);
    await act(user);
    await waitFor(() => expect(statuses()).toEqual(said));
  });
});
