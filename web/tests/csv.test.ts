import { describe, expect, it } from 'vitest';
import { csvFileName, releasesToCsv } from '@/lib/csv';
import { toRelease } from '@/lib/release';
import { release } from './fakeHost';

// A strict RFC 4180 reader, to check what a spreadsheet would see.
function parseCsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        cell += '"';
        i++;
      } else if (c === '"') quoted = false;
      else cell += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') {
      row.push(cell);
      cell = '';
    } else if (c === '\r' && text[i + 1] === '\n') {
      row.push(cell);
      rows.push(row);
      row = [];
      cell = '';
      i++;
    } else cell += c;
  }
  expect(quoted).toBe(false);
  expect(cell).toBe('');
  return rows;
}

describe('releasesToCsv', () => {
  it('writes one header and one line per row, every line with all 20 fields, awkward text intact', () => {
    const rows = [
      toRelease(release(1, { title: 'Dos, "tres"\ny cuatro', artist: 'Ñandú & Cía', lowest_price: 12.5, condition: 'Near Mint (NM or M-)' })),
      toRelease(release(2, { year: null, have: null, rating: 4.25 })),
    ];
    const parsed = parseCsv(releasesToCsv(rows));
    expect(parsed).toHaveLength(3);
    for (const line of parsed) expect(line).toHaveLength(20);
    expect(parsed[0][0]).toBe('title');
    expect(parsed[1][0]).toBe('Dos, "tres"\ny cuatro');
    expect(parsed[1][1]).toBe('Ñandú & Cía');
    expect(parsed[1][5]).toBe('Electronic');
    expect(parsed[1][7]).toBe('lp; vinyl');
    expect(parsed[1][11]).toBe('12.5');
    expect(parsed[2][2]).toBe('');
    expect(parsed[2][12]).toBe('4.25');
  });

  it('keeps a spreadsheet from running a text cell as a formula', () => {
    const parsed = parseCsv(releasesToCsv([toRelease(release(1, { title: '=HYPERLINK("http://x")', artist: '+1', num_for_sale: -1 }))]));
    expect(parsed[1][0]).toBe(`'=HYPERLINK("http://x")`);
    expect(parsed[1][1]).toBe(`'+1`);
    expect(parsed[1][10]).toBe('-1'); // numbers stay numbers
  });

  it('an empty list still gives the header line', () => {
    expect(releasesToCsv([])).toMatch(/^title,artist,.*,unchanged\r\n$/);
  });
});

describe('csvFileName', () => {
  it('is a plain file name without folder parts or colons', () => {
    const name = csvFileName('../catalog:x', new Date(2024, 2, 5, 7, 8, 9));
    expect(name).toBe('tovenal--catalog-x-20240305-070809.csv');
    expect(name).not.toMatch(/[/\\:]/);
  });
});
