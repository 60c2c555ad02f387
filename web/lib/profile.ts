'use client';

import { useSyncExternalStore } from 'react';

// Local profiles: the chosen one's id is the "userId" of every command.
export interface Profile {
  id: string;
  name: string;
  createdAt: number;
}

const PROFILES_KEY = 'tovenal.profiles';
const ACTIVE_KEY = 'tovenal.activeProfile';

const listeners = new Set<() => void>();
let cache: { raw: string; active: string | null; profiles: Profile[] } | null = null;

function storage(): Storage {
  if (typeof window === 'undefined' || !window.localStorage) {
    throw new Error('El almacenamiento local de la página no está disponible.');
  }
  return window.localStorage;
}

function readProfiles(raw: string | null): Profile[] {
  if (!raw) return [];
  try {
    const v: unknown = JSON.parse(raw);
    if (!Array.isArray(v)) return [];
    return v.filter(
      (p): p is Profile =>
        !!p && typeof p === 'object' && typeof p.id === 'string' && p.id !== '' && typeof p.name === 'string',
    );
  } catch {
    return [];
  }
}

function snapshot() {
  let raw = '';
  let active: string | null = null;
  try {
    const s = storage();
    raw = s.getItem(PROFILES_KEY) ?? '';
    active = s.getItem(ACTIVE_KEY);
  } catch {
    // No storage: no profiles; the login page says why when saving fails.
  }
  if (!cache || cache.raw !== raw || cache.active !== active) {
    cache = { raw, active, profiles: readProfiles(raw) };
  }
  return cache;
}

function notify() {
  for (const l of listeners) l();
}

function subscribe(l: () => void) {
  listeners.add(l);
  const onStorage = (e: StorageEvent) => {
    if (e.key === PROFILES_KEY || e.key === ACTIVE_KEY || e.key === null) l();
  };
  window.addEventListener('storage', onStorage);
  return () => {
    listeners.delete(l);
    window.removeEventListener('storage', onStorage);
  };
}

export function listProfiles(): Profile[] {
  return snapshot().profiles;
}

export function activeProfile(): Profile | null {
  const s = snapshot();
  return s.profiles.find((p) => p.id === s.active) ?? null;
}

// RFC 4122 version 4; getRandomValues works outside secure contexts too.
export function newProfileId(): string {
  const b = new Uint8Array(16);
  crypto.getRandomValues(b);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

function writeProfiles(profiles: Profile[]) {
  storage().setItem(PROFILES_KEY, JSON.stringify(profiles));
}

export function createProfile(name: string): Profile {
  const n = name.trim();
  if (!n) throw new Error('Escribe un nombre para el perfil.');
  // Characters as a person counts them: an emoji is one, not its two UTF-16 units.
  if ([...n].length > 80) throw new Error('El nombre del perfil es demasiado largo (80 caracteres como mucho).');
  const profiles = listProfiles();
  if (profiles.some((p) => p.name.toLowerCase() === n.toLowerCase())) {
    // The name isolated, so that one written right to left keeps the quotes in their place.
    throw new Error(`Ya existe un perfil llamado «\u2068${n}\u2069».`);
  }
  const p: Profile = { id: newProfileId(), name: n, createdAt: Date.now() };
  writeProfiles([...profiles, p]);
  storage().setItem(ACTIVE_KEY, p.id);
  notify();
  return p;
}

export function chooseProfile(id: string) {
  if (!listProfiles().some((p) => p.id === id)) throw new Error('Ese perfil ya no existe.');
  storage().setItem(ACTIVE_KEY, id);
  notify();
}

export function removeProfile(id: string) {
  writeProfiles(listProfiles().filter((p) => p.id !== id));
  if (snapshot().active === id) storage().removeItem(ACTIVE_KEY);
  notify();
}

export function signOut() {
  storage().removeItem(ACTIVE_KEY);
  notify();
}

const NO_PROFILES: Profile[] = [];

// null while rendering outside the page (the static build), then the live value.
export function useActiveProfile(): Profile | null | undefined {
  return useSyncExternalStore(subscribe, activeProfile, () => undefined);
}

export function useProfiles(): Profile[] {
  return useSyncExternalStore(subscribe, listProfiles, () => NO_PROFILES);
}
