'use client';

import { readNumber } from './numbers';
import { addTags, splitTags } from './tags';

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

export interface RatersAdded {
  values: string[];
  // What did not fit, left in the field.
  left: string;
  problem: string | null;
}

// The list with the names typed (separated by commas) added; Discogs names ignore letter case,
// so a repeat is refused.
export function addRaters(list: string[], raw: string): RatersAdded {
  const typed = splitTags(raw);
  if (typed.length === 0) return { values: list, left: '', problem: 'Escribe un nombre de usuario de Discogs.' };
  const added = addTags(list, typed, MAX_RATERS, (a, b) => a.toLowerCase() === b.toLowerCase());
  const problems: string[] = [];
  if (added.repeated.length === 1) problems.push(`«${added.repeated[0]}» ya está en la lista.`);
  else if (added.repeated.length > 1) problems.push(`${added.repeated.map((n) => `«${n}»`).join(', ')} ya están en la lista.`);
  if (added.left) problems.push(`La lista admite ${MAX_RATERS} usuarios como mucho.`);
  return { values: added.values, left: added.left, problem: problems.length ? problems.join(' ') : null };
}

// A release id typed by a person: a whole number (written as people here write it), or a Discogs
// release address.
export function parseReleaseId(raw: string): number | null {
  const t = raw.trim();
  const m = /discogs\.com\/(?:[^/]+\/)?release\/(\d+)/.exec(t)?.[1];
  const n = m ? Number(m) : t ? readNumber(t, 'whole') : null;
  return typeof n === 'number' && Number.isSafeInteger(n) && n > 0 ? n : null;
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
