import { describe, expect, it } from 'vitest';
import { followSearch } from '@/lib/followSearch';
import type { SearchEvent } from '@/lib/host';

function channel() {
  const handlers = new Set<(e: SearchEvent) => void>();
  return {
    listen: (h: (e: SearchEvent) => void) => {
      handlers.add(h);
      return () => void handlers.delete(h);
    },
    emit: (search_id: string, event: string, payload: unknown = null) => {
      for (const h of [...handlers]) h({ search_id, event, payload });
    },
    count: () => handlers.size,
  };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const seen = (events: SearchEvent[]) => events.map((e) => `${e.search_id}:${e.event}:${String(e.payload)}`);

describe('followSearch', () => {
  it('listens before the start, hands on the early events of its search in order, then the live ones', async () => {
    const ch = channel();
    const reply = deferred<string>();
    const got: SearchEvent[] = [];
    const startedWith: number[] = [];
    const f = followSearch(ch.listen, () => reply.promise.then((id) => (startedWith.push(got.length), id)), (e) => got.push(e));
    expect(ch.count()).toBe(1);

    ch.emit('s1', 'status', 1);
    ch.emit('other', 'item', 2);
    ch.emit('s1', 'item', 3);
    ch.emit('s1', 'item', 4);
    expect(got).toEqual([]);
    reply.resolve('s1');
    await expect(f.started).resolves.toBe('s1');
    // What the start did after the reply came before any event.
    expect(startedWith).toEqual([0]);
    expect(seen(got)).toEqual(['s1:status:1', 's1:item:3', 's1:item:4']);

    ch.emit('other', 'item', 5);
    ch.emit('s1', 'done', 6);
    expect(seen(got).slice(3)).toEqual(['s1:done:6']);
  });

  it('a stop from an early "done" ends the replay and the listening', async () => {
    const ch = channel();
    const reply = deferred<string>();
    const got: SearchEvent[] = [];
    const f = followSearch(ch.listen, () => reply.promise, (e) => {
      got.push(e);
      if (e.event === 'done') f.stop();
    });
    ch.emit('s1', 'item', 1);
    ch.emit('s1', 'done', 2);
    ch.emit('s1', 'item', 3);
    reply.resolve('s1');
    await f.started;
    expect(seen(got)).toEqual(['s1:item:1', 's1:done:2']);
    expect(ch.count()).toBe(0);
    ch.emit('s1', 'item', 4);
    expect(got).toHaveLength(2);
  });

  it('a stop before the reply drops the early events and listens no more', async () => {
    const ch = channel();
    const reply = deferred<string>();
    const got: SearchEvent[] = [];
    const f = followSearch(ch.listen, () => reply.promise, (e) => got.push(e));
    ch.emit('s1', 'item', 1);
    f.stop();
    expect(ch.count()).toBe(0);
    reply.resolve('s1');
    await expect(f.started).resolves.toBe('s1');
    expect(got).toEqual([]);
    f.stop();
  });

  it('a failed start rejects with its error and stops listening; so does a start that throws at once', async () => {
    for (const start of [() => Promise.reject('La búsqueda ya está en marcha.'), () => { throw 'La búsqueda ya está en marcha.'; }]) {
      const ch = channel();
      const got: SearchEvent[] = [];
      const f = followSearch(ch.listen, start as () => Promise<string>, (e) => got.push(e));
      ch.emit('s1', 'item', 1);
      await expect(f.started).rejects.toBe('La búsqueda ya está en marcha.');
      expect(ch.count()).toBe(0);
      expect(got).toEqual([]);
    }
  });

  it('a listener that cannot be set up rejects without starting', async () => {
    let starts = 0;
    const f = followSearch(
      () => {
        throw new Error('El programa anfitrión no está disponible.');
      },
      async () => (starts++, 's1'),
      () => {},
    );
    await expect(f.started).rejects.toThrow('no está disponible');
    expect(starts).toBe(0);
    f.stop();
  });

  it('a throwing unlisten still stops the events', async () => {
    const ch = channel();
    const got: SearchEvent[] = [];
    const f = followSearch((h) => (ch.listen(h), () => {
      throw new Error('gone');
    }), async () => 's1', (e) => got.push(e));
    await f.started;
    expect(() => f.stop()).not.toThrow();
    ch.emit('s1', 'item', 1);
    expect(got).toEqual([]);
  });
});
