import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState, type ComponentType } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ErrorBox } from '@/components/Alert';
import { TagInput } from '@/components/TagInput';
import { UpdatesSection } from '@/components/UpdatesSection';
import { chooseProfile, createProfile } from '@/lib/profile';
import { installFakeHost, type FakeHost } from './fakeHost';

vi.mock('next/navigation', () => ({
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), back: vi.fn(), prefetch: vi.fn() }),
  usePathname: () => '/login/',
}));

async function load(path: string): Promise<ComponentType> {
  return ((await import(path)) as { default: ComponentType }).default;
}

// Presses a button by keyboard, as a person reaching it by Tab does.
async function press(user: ReturnType<typeof userEvent.setup>, name: string | RegExp, key = '{Enter}') {
  screen.getByRole('button', { name }).focus();
  await user.keyboard(key);
}

const focused = () => document.activeElement as HTMLElement;
const focusedName = () => focused().getAttribute('aria-label') || focused().textContent || focused().id;

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});

function Tags({ start }: { start: string[] }) {
  const [values, setValues] = useState(start);
  return <TagInput id="t" label="Etiquetas" values={values} onChange={setValues} />;
}

describe('a removed item gives the focus to its neighbour', () => {
  it.each([
    ['a tag in the middle: the one that takes its place', ['a', 'b', 'c'], 'Quitar b', 'Quitar c'],
    ['the last tag: the one before it', ['a', 'b', 'c'], 'Quitar c', 'Quitar b'],
    ['the only tag: the field', ['a'], 'Quitar a', 't'],
  ])('%s', async (_, start, remove, expected) => {
    const user = userEvent.setup({ delay: null });
    render(<Tags start={start} />);
    await press(user, remove);
    await waitFor(() => expect(focusedName()).toBe(expected));
  });

  it('a closed alert: the control after it', async () => {
    function Page() {
      const [error, setError] = useState<string | null>('Algo falló');
      return (
        <>
          <button type="button">Antes</button>
          <ErrorBox message={error} onClose={() => setError(null)} />
          <button type="button">Después</button>
        </>
      );
    }
    const user = userEvent.setup({ delay: null });
    render(<Page />);
    await press(user, 'Cerrar aviso');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(focusedName()).toBe('Después');
  });

  it('a rater: the next one, then the name field', async () => {
    const user = userEvent.setup({ delay: null });
    createProfile('Ana');
    const Page = await load('@/app/(main)/trusted-raters/page');
    render(<Page />);
    for (const n of ['luis', 'eva']) {
      await user.type(screen.getByLabelText('Usuario de Discogs'), n);
      await press(user, 'Añadir');
      expect(focusedName()).toBe('Añadir');
    }
    await press(user, 'Quitar luis');
    await waitFor(() => expect(focusedName()).toBe('Quitar eva'));
    await press(user, 'Quitar eva');
    await waitFor(() => expect(focused().id).toBe('rater-name'));
  });
});

describe('a button disabled while it works gets the focus back', () => {
  it('settings: Guardar keeps it, Borrar leaves it to the field', async () => {
    const store = { token: '' };
    host.on('load_discogs_token', () => store.token);
    host.on('save_discogs_token', (a) => void (store.token = String(a.token)));
    host.on('delete_discogs_token', () => void (store.token = ''));
    host.on('load_catalog_dsn', () => '');
    host.on('get_device_id', () => '00000000-0000-0000-0000-000000000000');
    createProfile('Ana');
    const user = userEvent.setup({ delay: null });
    const Page = await load('@/app/(main)/settings/page');
    render(<Page />);
    const token = await screen.findByLabelText('Nuevo token');
    await user.type(token, 'abcdef123456');
    const section = token.closest('section')!;
    const [save, remove] = Array.from(section.querySelectorAll('button'));
    save.focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(section.textContent).toContain('Guardado:'));
    await waitFor(() => expect(focused()).toBe(save));
    remove.focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(section.textContent).toContain('No hay token guardado'));
    await waitFor(() => expect(focused()).toBe(token));
  });

  it('the update check, and its confirmation: Escape and No go back to its opener', async () => {
    host.on('check_app_update', () => ({
      configured: true, available: true, required: false, currentVersion: '0.1.0', version: '0.2.0', minimumVersion: null,
      notes: null, pubDate: null, downloadUrl: 'https://x/y', target: 'linux-x86_64', manifestUrl: null, diagnostic: null,
      message: 'Hay una nueva version disponible: 0.2.0.',
    }));
    host.on('install_app_update', () => {
      throw 'firma no válida';
    });
    const user = userEvent.setup({ delay: null });
    render(<UpdatesSection />);
    await press(user, 'Buscar actualizaciones');
    await screen.findByRole('button', { name: 'Instalar actualización' });
    await waitFor(() => expect(focusedName()).toBe('Buscar actualizaciones'));
    for (const [answer, key] of [['Sí, instalar', '{Escape}'], ['No', '{Enter}'], ['Sí, instalar', '{Enter}']]) {
      await press(user, 'Instalar actualización');
      await waitFor(() => expect(focusedName()).toBe('Sí, instalar'));
      if (answer === 'No') await press(user, 'No');
      else await user.keyboard(key);
      await waitFor(() => expect(screen.queryByRole('group')).toBeNull());
      await waitFor(() => expect(focusedName()).toBe('Instalar actualización'));
    }
    expect(screen.getByRole('alert').textContent).toContain('firma no válida');
  });
});

describe('the profile page', () => {
  async function page() {
    const ana = createProfile('Ana');
    createProfile('Eva');
    chooseProfile(ana.id);
    const Page = await load('@/app/login/page');
    render(<Page />);
    return userEvent.setup({ delay: null });
  }
  const quitar = () => screen.getAllByRole('button', { name: 'Quitar' })[0];

  it('Quitar asks; Escape and No take it back to Quitar', async () => {
    const user = await page();
    for (const takeBack of ['{Escape}', 'No']) {
      quitar().focus();
      await user.keyboard('{Enter}');
      await waitFor(() => expect(focusedName()).toBe('Confirmar'));
      if (takeBack === 'No') await press(user, 'No');
      else await user.keyboard(takeBack);
      expect(screen.queryByRole('group')).toBeNull();
      await waitFor(() => expect(focused()).toBe(quitar()));
    }
  });

  it('Dejar de usar goes to its Usar, Confirmar to the next profile, then to the new name', async () => {
    const user = await page();
    await press(user, /^Dejar de usar/);
    await waitFor(() => expect(focused().title).toBe('Usar «Ana»'));
    for (const next of ['Usar «Eva»', null]) {
      quitar().focus();
      await user.keyboard('{Enter}');
      await press(user, 'Confirmar');
      await waitFor(() => expect(next ? focused().title : focused().id).toBe(next ?? 'profile-name'));
    }
  });
});
