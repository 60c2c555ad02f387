// A list typed into one field: a comma separates its entries, and the blanks and commas around
// an entry are not part of it.
export function splitTags(text: string): string[] {
  return text
    .split(',')
    .map((t) => t.trim())
    .filter((t) => t !== '');
}

export interface TagsAdded {
  values: string[];
  // Typed entries the list already held, as typed.
  repeated: string[];
  // What did not fit within `max`, as text to leave in the field.
  left: string;
}

// The list with the typed entries added in order, up to `max` entries in all.
export function addTags(
  values: readonly string[],
  typed: readonly string[],
  max: number,
  same: (a: string, b: string) => boolean = (a, b) => a === b,
): TagsAdded {
  const out = [...values];
  const repeated: string[] = [];
  let i = 0;
  for (; i < typed.length; i++) {
    const t = typed[i];
    if (out.some((v) => same(v, t))) repeated.push(t);
    else if (out.length >= max) break;
    else out.push(t);
  }
  return { values: out, repeated, left: typed.slice(i).join(', ') };
}
