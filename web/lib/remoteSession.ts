'use client';

import { useSyncExternalStore } from 'react';

// What the remote hybrid search needs besides the filters: the catalogue service's address,
// kept per profile in the page's storage, and the backend session token, kept only in memory
// for the life of the page (never in any storage).
export const RENEWAL_MESSAGE = 'Renovando la sesion sin detener la busqueda...';

const addressKey = (userId: string) => `tovenal.catalogApiUrl.${userId}`;
const listeners = new Set<() => void>();
let token = '';

function notify() {
  for (const l of listeners) l();
}

function subscribe(l: () => void) {
  listeners.add(l);
  return () => listeners.delete(l);
}

export function catalogAddress(userId: string): string {
  try {
    return window.localStorage.getItem(addressKey(userId)) ?? '';
  } catch {
    return '';
  }
}

function parses(address: string): boolean {
  try {
    new URL(address);
    return true;
  } catch {
    return false;
  }
}

export function saveCatalogAddress(userId: string, address: string) {
  const a = address.trim();
  if (a && !/^https?:\/\//i.test(a)) throw new Error('La dirección debe empezar por https:// (o http:// para una dirección local).');
  if (a && !parses(a)) throw new Error('La dirección no es válida: escríbela entera, por ejemplo https://catalogo.ejemplo.es/api.');
  if (a) window.localStorage.setItem(addressKey(userId), a);
  else window.localStorage.removeItem(addressKey(userId));
  notify();
}

export function sessionToken(): string {
  return token;
}

export function setSessionToken(t: string) {
  token = t.trim();
  notify();
}

export function useSessionToken(): string {
  return useSyncExternalStore(subscribe, sessionToken, () => '');
}

export function useCatalogAddress(userId: string): string {
  return useSyncExternalStore(subscribe, () => catalogAddress(userId), () => '');
}

// The extra arguments of `start_remote_hybrid_search`, or the reason they are missing.
export function remoteStartArgs(
  userId: string,
  resumeSearchId: string | null = null,
): { ok: true; args: Record<string, unknown> } | { ok: false; error: string } {
  const catalogApiUrl = catalogAddress(userId);
  const authToken = sessionToken();
  if (!catalogApiUrl || !authToken) {
    return { ok: false, error: 'Configura en Ajustes la dirección del catálogo remoto y el token de sesión antes de buscar.' };
  }
  return { ok: true, args: { catalogApiUrl, authToken, resumeSearchId } };
}
