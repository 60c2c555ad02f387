import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { UpdatesSection, type UpdateCheckResult } from '@/components/UpdatesSection';
import { installFakeHost, type FakeHost } from './fakeHost';

const offer: UpdateCheckResult = {
  configured: true,
  available: true,
  required: true,
  currentVersion: '0.1.16',
  version: '0.2.0',
  minimumVersion: '0.2.0',
  notes: 'Arreglos de la búsqueda',
  pubDate: null,
  downloadUrl: 'https://tovenal.com/files/tovenal-0.2.0',
  target: 'linux-x86_64',
  manifestUrl: 'https://tovenal.com/updates/latest.json',
  diagnostic: 'Este build (0.1.16) esta por debajo del minimo exigido por latest.json (0.2.0).',
  message: 'Hay una actualizacion obligatoria disponible: 0.2.0. Debes instalarla para seguir usando la app.',
};

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});

describe('updates section', () => {
  it('checks, shows the offer and installs only after the confirmation', async () => {
    host.on('check_app_update', () => offer);
    host.on('install_app_update', () => {
      throw 'The signature verification failed';
    });
    const user = userEvent.setup({ delay: null });
    render(<UpdatesSection />);
    expect(screen.queryByRole('button', { name: 'Instalar actualización' })).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Buscar actualizaciones' }));
    await waitFor(() => expect(screen.getByTestId('update-message').textContent).toBe(offer.message));
    expect(screen.getByTestId('update-version').textContent).toBe('0.2.0');
    expect(screen.getByTestId('update-required').textContent).toBe('Obligatoria');
    expect(screen.getByTestId('update-notes').textContent).toBe('Arreglos de la búsqueda');

    await user.click(screen.getByRole('button', { name: 'Instalar actualización' }));
    expect(host.calls.some((c) => c.name === 'install_app_update')).toBe(false);
    await user.click(screen.getByRole('button', { name: 'No' }));
    await user.click(screen.getByRole('button', { name: 'Instalar actualización' }));
    await user.click(screen.getByRole('button', { name: 'Sí, instalar' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toContain('The signature verification failed'));
    expect(host.calls.filter((c) => c.name === 'install_app_update')).toHaveLength(1);
  });

  it('offers no installation for news without an installer, and shows a failed check', async () => {
    host.on('check_app_update', () => ({ ...offer, available: false, required: false, message: 'Hay una nueva version (0.2.0), pero no hay instalador para este sistema.' }));
    const user = userEvent.setup({ delay: null });
    render(<UpdatesSection />);
    await user.click(screen.getByRole('button', { name: 'Buscar actualizaciones' }));
    await waitFor(() => expect(screen.getByTestId('update-message').textContent).toMatch(/no hay instalador/));
    expect(screen.queryByRole('button', { name: 'Instalar actualización' })).toBeNull();

    host.on('check_app_update', () => {
      throw 'No se pudo leer latest.json del updater.';
    });
    await user.click(screen.getByRole('button', { name: 'Buscar actualizaciones' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toContain('No se pudo leer latest.json del updater.'));
    expect(screen.queryByTestId('update-result')).toBeNull();
  });
});
