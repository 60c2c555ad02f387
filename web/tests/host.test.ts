import { describe, expect, it } from 'vitest';
import { CommandError, HOST_UNAVAILABLE_MESSAGE, HostUnavailableError, hostAvailable, invoke, listen } from '@/lib/host';
import { installFakeHost } from './fakeHost';

describe('host client', () => {
  it('outside the window says the host is not available, for calls and for listening', async () => {
    expect(hostAvailable()).toBe(false);
    await expect(invoke('get_device_id')).rejects.toBeInstanceOf(HostUnavailableError);
    await expect(invoke('get_device_id')).rejects.toThrow(HOST_UNAVAILABLE_MESSAGE);
    expect(() => listen('discogs-search', () => {})).toThrow(HOST_UNAVAILABLE_MESSAGE);
  });

  it('passes name and arguments through and resolves with the reply', async () => {
    const host = installFakeHost();
    host.on('load_discogs_token', (a) => `token-of-${String(a.userId)}`);
    expect(hostAvailable()).toBe(true);
    await expect(invoke('load_discogs_token', { userId: 'u1' })).resolves.toBe('token-of-u1');
    expect(host.calls).toEqual([{ name: 'load_discogs_token', args: { userId: 'u1' } }]);
  });

  it('turns the rejection text into an error carrying exactly that text', async () => {
    installFakeHost();
    const err = await invoke('no_such_command').catch((e: unknown) => e);
    expect(err).toBeInstanceOf(CommandError);
    expect((err as CommandError).message).toBe('Command no_such_command not found');
    expect((err as CommandError).command).toBe('no_such_command');
  });

  it('listen hands every event to the handler and stops on unlisten', () => {
    const host = installFakeHost();
    const seen: string[] = [];
    const stop = listen('discogs-search', (e) => seen.push(e.search_id));
    host.emit('discogs-search', { search_id: 'a', event: 'status', payload: {} });
    stop();
    host.emit('discogs-search', { search_id: 'b', event: 'status', payload: {} });
    expect(seen).toEqual(['a']);
  });

  it('reads an event given as JSON text and skips what is not an event', () => {
    const host = installFakeHost();
    const seen: string[] = [];
    listen('discogs-search', (e) => seen.push(`${e.search_id}:${e.event}`));
    const emitRaw = host.emit as unknown as (name: string, e: unknown) => void;
    emitRaw('discogs-search', '{"search_id":"c","event":"done","payload":{"reason":"cancelled"}}');
    emitRaw('discogs-search', 'not json');
    emitRaw('discogs-search', null);
    expect(seen).toEqual(['c:done']);
  });
});
