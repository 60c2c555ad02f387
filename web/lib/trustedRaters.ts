'use client';

// The Discogs user names a profile trusts, kept in the page's storage per profile.
const KEY_PREFIX = 'tovenal.trustedRaters.';
export const MAX_RATERS = 100;

function key(profileId: string) {
  return KEY_PREFIX + profileId;
}

export function loadTrustedRaters(profileId: string): string[] {
  try {
    const v: unknown = JSON.parse(window.localStorage.getItem(key(profileId)) ?? '[]');
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string' && x.trim() !== '') : [];
  } catch {
    return [];
  }
}

export function saveTrustedRaters(profileId: string, names: string[]) {
  window.localStorage.setItem(key(profileId), JSON.stringify(names));
}

// The list with one more name; Discogs names ignore letter case, so a repeat is refused.
export function addRater(list: string[], raw: string): string[] {
  const name = raw.trim();
  if (!name) throw new Error('Escribe un nombre de usuario de Discogs.');
  if (list.some((n) => n.toLowerCase() === name.toLowerCase())) throw new Error(`«${name}» ya está en la lista.`);
  if (list.length >= MAX_RATERS) throw new Error(`La lista admite ${MAX_RATERS} usuarios como mucho.`);
  return [...list, name];
}

// A release id typed by a person: digits only, or a Discogs release address.
export function parseReleaseId(raw: string): number | null {
  const t = raw.trim();
  const m = /^\d+$/.test(t) ? t : /discogs\.com\/(?:[^/]+\/)?release\/(\d+)/.exec(t)?.[1];
  if (!m) return null;
  const n = Number(m);
  return Number.isSafeInteger(n) && n > 0 ? n : null;
}

// The ratings lookup's reply: the raters who rated, and apart those who could not be asked
// (an element with the failure's text in place of a rating), by name.
export interface RaterReplies {
  ratings: { username: string; rating: number }[];
  failed: Map<string, string>;
}

export function readRaterReplies(reply: unknown): RaterReplies {
  const out: RaterReplies = { ratings: [], failed: new Map() };
  for (const e of Array.isArray(reply) ? reply : []) {
    const r = e as { username?: unknown; rating?: unknown; error?: unknown } | null;
    if (typeof r?.username !== 'string') continue;
    if (typeof r.error === 'string') out.failed.set(r.username, r.error);
    else if (typeof r.rating === 'number') out.ratings.push({ username: r.username, rating: r.rating });
  }
  return out;
}
