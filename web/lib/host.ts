// The page's only road to the host: the bridge that the window injects at document start.

export type SearchEventName = 'discogs-search' | 'bandcamp-search';

export interface SearchEvent {
  search_id: string;
  event: string;
  payload: unknown;
}

export interface TovenalBridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(eventName: SearchEventName, handler: (event: SearchEvent) => void): () => void;
}

declare global {
  interface Window {
    __TOVENAL__?: TovenalBridge;
  }
}

export const HOST_UNAVAILABLE_MESSAGE =
  'El programa anfitrión no está disponible: esta página solo funciona dentro de la ventana de Tovenal.';

export class HostUnavailableError extends Error {
  constructor() {
    super(HOST_UNAVAILABLE_MESSAGE);
    this.name = 'HostUnavailableError';
  }
}

// A failed command: `message` is the host's own error text, unchanged.
export class CommandError extends Error {
  readonly command: string;
  constructor(command: string, message: string) {
    super(message);
    this.name = 'CommandError';
    this.command = command;
  }
}

function bridge(): TovenalBridge {
  const b = typeof window === 'undefined' ? undefined : window.__TOVENAL__;
  if (!b || typeof b.invoke !== 'function' || typeof b.listen !== 'function') {
    throw new HostUnavailableError();
  }
  return b;
}

export function hostAvailable(): boolean {
  try {
    bridge();
    return true;
  } catch {
    return false;
  }
}

// The host rejects with a plain string; anything else is turned into readable text.
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e === undefined || e === null) return 'Error desconocido';
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  try {
    return (await b.invoke(name, args)) as T;
  } catch (e) {
    throw new CommandError(name, errorText(e));
  }
}

export function listen(eventName: SearchEventName, handler: (event: SearchEvent) => void): () => void {
  return bridge().listen(eventName, (event: unknown) => {
    // An event handed over as its JSON text is read the same way as the parsed object.
    let e = event;
    if (typeof e === 'string') {
      try {
        e = JSON.parse(e);
      } catch {
        return;
      }
    }
    if (e && typeof e === 'object' && typeof (e as SearchEvent).search_id === 'string') handler(e as SearchEvent);
  });
}
