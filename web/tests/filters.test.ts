import { describe, expect, it } from 'vitest';
import { MAX_TAGS, buildFilters, defaultFilterForm, type FilterFormState } from '@/lib/filters';
import { readNumber, type NumberKind } from '@/lib/numbers';
import { FILTER_FIELDS } from '@/lib/types';

// What the host's reader accepts, checked on the JSON text the bridge would send.
function expectValidFilterSet(filters: unknown) {
  const parsed = JSON.parse(JSON.stringify(filters)) as Record<string, unknown>;
  expect(Object.keys(parsed)).toEqual(FILTER_FIELDS.map(([k]) => k));
  const text = JSON.stringify(filters);
  for (const [key, kind] of FILTER_FIELDS) {
    const v = parsed[key];
    switch (kind) {
      case 'i64': {
        expect(Number.isSafeInteger(v), `${key} = ${String(v)}`).toBe(true);
        // The host refuses 3.0 and 1e3 for an integer field: the raw text must be plain digits.
        expect(text).toMatch(new RegExp(`"${key}":-?\\d+[,}]`));
        break;
      }
      case 'f64':
        expect(typeof v === 'number' && Number.isFinite(v), `${key} = ${String(v)}`).toBe(true);
        break;
      case 'bool':
        expect(typeof v, key).toBe('boolean');
        break;
      case 'text':
        expect(typeof v, key).toBe('string');
        break;
      case 'list':
        expect(Array.isArray(v) && (v as unknown[]).every((x) => typeof x === 'string' && x.trim() === x && x !== ''), key).toBe(true);
        break;
    }
  }
}

// A small deterministic generator, so a failing case can be replayed.
function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const GOOD_INTEGER_TEXTS = ['', '0', '-0', '1', '+2', ' 3 ', '4', '5', '1990', '2024'];
const GOOD_YEAR_TEXTS = ['1950', ' 1990 ', '+2000', '2024', '1000', '9999'];
const GOOD_DECIMAL_TEXTS = ['', '0', '1', '4', '0,5', '2,5', ',5', ' 3,25 '];
const KIND = new Map(FILTER_FIELDS);
const BAD_NUMBER_TEXTS = ['12.5.1', '1e3', 'abc', 'NaN', 'Infinity', '99999999999999999999', '--1', '1 000', '3.0x'];
const LIST_TEXTS = ['', ' ', 'Spain', ' UK ', 'Vinyl', 'Deep House', 'Spain'];

function randomForm(next: () => number): FilterFormState {
  const pick = <T,>(xs: readonly T[]) => xs[Math.floor(next() * xs.length)];
  const f = defaultFilterForm(new Date(2024, 0, 1)) as unknown as Record<string, unknown>;
  for (const [key, val] of Object.entries(f)) {
    if (typeof val === 'string') {
      const good = key.startsWith('year_') ? GOOD_YEAR_TEXTS : KIND.get(key as never) === 'f64' ? GOOD_DECIMAL_TEXTS : GOOD_INTEGER_TEXTS;
      f[key] = next() < 0.03 ? pick(BAD_NUMBER_TEXTS) : pick(good);
    }
    else if (typeof val === 'boolean') f[key] = next() < 0.3;
    else if (Array.isArray(val)) f[key] = Array.from({ length: Math.floor(next() * 4) }, () => pick(LIST_TEXTS));
  }
  f.type_selected = pick(['release', 'master', 'Todos']);
  f.youtube_status = pick(['', 'Si', 'No']);
  f.sort_by = pick(['', 'year', 'added']);
  return f as unknown as FilterFormState;
}

describe('buildFilters', () => {
  it('builds all 32 keys in the host order from the default form', () => {
    const r = buildFilters(defaultFilterForm(new Date(2024, 5, 1)));
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    expectValidFilterSet(r.filters);
    expect(Object.keys(r.filters)).toHaveLength(32);
    expect(r.filters.year_end).toBe(2024);
  });

  it('never yields a filter set the host would refuse, whatever the form holds', () => {
    const next = rng(20240601);
    let ok = 0;
    let refused = 0;
    for (let i = 0; i < 3000; i++) {
      const form = randomForm(next);
      const r = buildFilters(form);
      if (r.ok) {
        ok++;
        expectValidFilterSet(r.filters);
      } else {
        refused++;
        expect(Object.keys(r.errors).length).toBeGreaterThan(0);
        for (const msg of Object.values(r.errors)) expect(msg).toMatch(/\S/);
      }
    }
    // Both roads are exercised.
    expect(ok).toBeGreaterThan(50);
    expect(refused).toBeGreaterThan(50);
  });

  it.each([
    ['year_start', '1990.5'],
    ['year_start', '1e3'],
    ['have_min', 'abc'],
    ['tope_resultados', '99999999999999999999'],
    ['max_versions', '3.0'],
    ['precio_minimo', 'NaN'],
    ['precio_maximo', 'Infinity'],
    ['rating_min', '6'],
  ] as const)('refuses %s = %j with a message on that field', (key, text) => {
    const form = { ...defaultFilterForm(), [key]: text };
    const r = buildFilters(form);
    expect(r.ok).toBe(false);
    if (!r.ok) expect(r.errors[key]).toBeTruthy();
  });

  // Values the host would take and no search can mean: each refused on its own field, in words
  // that say what to write instead.
  it.each([
    ['year_start', '-5', 'Escribe un año entre 0 y 9999'],
    ['year_end', '99999999999', 'Escribe un año entre 0 y 9999'],
    ['year_end', '10000', 'Escribe un año entre 0 y 9999'],
    ['precio_minimo', '-3', 'No puede ser negativo'],
    ['precio_maximo', '-0,5', 'No puede ser negativo'],
    ['have_min', '-10', 'No puede ser negativo'],
    ['want_max', '-1', 'No puede ser negativo'],
    ['max_versions', '-2', 'No puede ser negativo'],
    ['max_copias_venta', '-4', 'No puede ser negativo'],
    ['tope_resultados', '-1', 'No puede ser negativo'],
    ['precio_minimo', '1e3', 'Escribe un número con cifras y, si hace falta, coma decimal (por ejemplo 12,50)'],
    ['have_min', '1e3', 'Escribe un número entero, solo con cifras (por ejemplo 1000 o 1.000)'],
    ['precio_minimo', '2.5', 'Usa la coma para los decimales (por ejemplo 12,50); el punto solo separa los miles (1.000)'],
    ['have_max', '2,5', 'Escribe un número entero, sin decimales (por ejemplo 1000 o 1.000)'],
  ] as const)('refuses %s = %j: %s', (key, text, message) => {
    const r = buildFilters({ ...defaultFilterForm(), [key]: text });
    expect(r.ok ? null : r.errors).toEqual({ [key]: message });
  });

  it('takes an empty first year and 9999 as the open range the seller search reads as any year', () => {
    const r = buildFilters({ ...defaultFilterForm(), year_start: '', year_end: '9999' });
    expect(r.ok ? [r.filters.year_start, r.filters.year_end] : r.errors).toEqual([0, 9999]);
  });

  it('takes years out of range when "sin año" replaces them', () => {
    expect(buildFilters({ ...defaultFilterForm(), year_start: '-5', year_end: '99999999999', sin_anyo: true }).ok).toBe(true);
  });

  // Each listed style costs the catalogue a subquery of its own: a list is bounded, whatever
  // its repeats and blanks.
  it.each(['countries_selected', 'exclude_countries', 'formats_selected', 'styles', 'exclude_styles'] as const)(
    'bounds %s at MAX_TAGS entries',
    (key) => {
      const list = (n: number) => Array.from({ length: n }, (_, i) => `Estilo ${i}`);
      expect(buildFilters({ ...defaultFilterForm(), [key]: [...list(MAX_TAGS), 'Estilo 0', ' '] }).ok).toBe(true);
      const r = buildFilters({ ...defaultFilterForm(), [key]: list(MAX_TAGS + 1) });
      expect(r.ok ? null : Object.keys(r.errors)).toEqual([key]);
      expect(r.ok ? '' : r.errors[key]).toMatch(new RegExp(`^Como mucho ${MAX_TAGS} `));
    },
  );

  it('reads the decimal comma, empty numbers as 0 and never sends -0', () => {
    const r = buildFilters({ ...defaultFilterForm(), precio_minimo: '12,5', precio_maximo: '', have_min: '-0', rating_min: ' 3,5 ' });
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    expect(r.filters.precio_minimo).toBe(12.5);
    expect(r.filters.precio_maximo).toBe(0);
    expect(Object.is(r.filters.have_min, -0)).toBe(false);
    expect(r.filters.rating_min).toBe(3.5);
  });

  it('trims list entries and drops blanks and repeats', () => {
    const r = buildFilters({ ...defaultFilterForm(), countries_selected: [' Spain ', '', 'Spain', 'UK'], styles: ['  '] });
    expect(r.ok && r.filters.countries_selected).toEqual(['Spain', 'UK']);
    expect(r.ok && r.filters.styles).toEqual([]);
  });

  it('refuses contradictory ranges and switches, but not the years when "sin año" replaces them', () => {
    const base = defaultFilterForm();
    const cases: Array<[Partial<FilterFormState>, string]> = [
      [{ year_start: '2000', year_end: '1990' }, 'year_end'],
      [{ have_min: '50', have_max: '10' }, 'have_max'],
      [{ precio_minimo: '20', precio_maximo: '5' }, 'precio_maximo'],
      [{ solo_en_venta: true, solo_sold_out: true }, 'solo_sold_out'],
    ];
    for (const [over, field] of cases) {
      const r = buildFilters({ ...base, ...over });
      expect(r.ok, JSON.stringify(over)).toBe(false);
      if (!r.ok) expect(Object.keys(r.errors)).toContain(field);
    }
    expect(buildFilters({ ...base, have_min: '50', have_max: '0' }).ok).toBe(true);
    expect(buildFilters({ ...base, year_start: '2000', year_end: '1990', sin_anyo: true }).ok).toBe(true);
  });
});

describe('readNumber', () => {
  // Beyond what the pages' table shows: signs, zeros, bounds and what only looks like a number.
  it.each([
    ['whole', '+7', 7],
    ['whole', '-3', -3],
    ['whole', '-0', 0],
    ['whole', '9.007.199.254.740.991', 9007199254740991],
    ['decimal', ',5', 0.5],
    ['decimal', '12,', 12],
    ['decimal', '-0,0', 0],
    ['rating', '.25', 0.25],
    ['rating', '3,', 3],
  ] as const)('%s %j → %j', (kind: NumberKind, t, v) => expect(Object.is(readNumber(t, kind), v)).toBe(true));
  it.each([
    ...['12.', '1_000', '0x10', '9007199254740993', '1.00', '0.500', '1000.000', '.500', '1 000'].map((t) => ['whole', t]),
    ...['1e400', '9'.repeat(400), '1,2,3', '€5', '0.500', '1,000.50', '1.000,5,0', 'Infinity'].map((t) => ['decimal', t]),
    ...['1.000,5', '1,2.5', '-'].map((t) => ['rating', t]),
  ] as Array<[NumberKind, string]>)('%s %j is refused', (kind, t) => {
    expect(typeof readNumber(t, kind)).toBe('string');
  });
});
