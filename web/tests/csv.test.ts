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
    const [header, ...lines] = parseCsv(releasesToCsv(rows));
    expect(lines).toHaveLength(2);
    for (const line of [header, ...lines]) expect(line).toHaveLength(20);
    const at = (line: string[], column: string) => line[header.indexOf(column)];
    expect(at(lines[0], 'title')).toBe('Dos, "tres"\ny cuatro');
    expect(at(lines[0], 'artist')).toBe('Ñandú & Cía');
    expect(at(lines[0], 'genres')).toBe('Electronic');
    expect(at(lines[0], 'formats')).toBe('lp; vinyl');
    expect(at(lines[0], 'lowest_price')).toBe('12.5');
    expect(at(lines[1], 'year')).toBe('');
    expect(at(lines[1], 'rating')).toBe('4.25');
  });

  it('puts the columns in the order the table shows them, then the fields it does not show', () => {
    const [header] = parseCsv(releasesToCsv([]));
    expect(header.slice(0, 14)).toEqual([
      'title', 'artist', 'year', 'country', 'formats', 'genres', 'styles', 'have', 'want', 'rating', 'num_for_sale',
      'lowest_price', 'version_count', 'has_youtube',
    ]);
  });

  it.each([
    ['https://www.discogs.com/release/1234-Artist-Title', null, '1234'],
    ['https://www.discogs.com/es/release/77', null, '77'],
    ['/release/9-x', null, '9'],
    ['https://www.discogs.com/master/55-Artist', null, ''],
    ['', null, ''],
    ['https://www.discogs.com/release/1234', 42, '42'],
  ])('takes the release id of %s (own id %s) from the address when the row has none', (uri, own, expected) => {
    const [header, line] = parseCsv(releasesToCsv([toRelease(release(1, { uri, release_id: own }))]));
    expect(line[header.indexOf('release_id')]).toBe(expected);
  });

  it('keeps a spreadsheet from running a text cell as a formula', () => {
    const parsed = parseCsv(releasesToCsv([toRelease(release(1, { title: '=HYPERLINK("http://x")', artist: '+1', num_for_sale: -1 }))]));
    expect(parsed[1][0]).toBe(`'=HYPERLINK("http://x")`);
    expect(parsed[1][1]).toBe(`'+1`);
    expect(parsed[1][parsed[0].indexOf('num_for_sale')]).toBe('-1'); // numbers stay numbers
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
