import { describe, expect, it } from 'vitest';
import { maskDsn, maskToken } from '@/lib/mask';

const SECRET = 'S3cr-t_pw';

describe('maskDsn', () => {
  it.each([
    [`postgresql://tovenal:${SECRET}@db.local:5432/discogs`, 'postgresql://tovenal:••••@db.local:5432/discogs'],
    [`postgres://tovenal:${SECRET}@127.0.0.1/discogs?sslmode=require`, 'postgres://tovenal:••••@127.0.0.1/discogs?sslmode=require'],
    [`postgresql://tovenal:${SECRET}@x@host/db`, 'postgresql://tovenal:••••@host/db'],
    [`postgresql://host/db?user=u&password=${SECRET}`, 'postgresql://host/db?user=u&password=••••'],
    [`host=db.local port=5432 user=u password=${SECRET} dbname=discogs`, 'host=db.local port=5432 user=u password=•••• dbname=discogs'],
    [`host=db.local password='${SECRET} with space' dbname=d`, 'host=db.local password=•••• dbname=d'],
    ['postgresql://localhost/discogs', 'postgresql://localhost/discogs'],
  ])('%s → %s', (dsn, shown) => {
    expect(maskDsn(dsn)).toBe(shown);
  });

  it.each([
    `postgresql://host/db?application_name=a@b&password=${SECRET}`,
    `password=${SECRET} broken value`,
    `${SECRET}`,
    `  postgresql://u:${SECRET}@h/d  `,
    `HOST=h PASSWORD=${SECRET}`,
  ])('never shows the password of %s', (dsn) => {
    const shown = maskDsn(dsn);
    expect(shown).not.toContain(SECRET);
    expect(shown).not.toContain('S3cr');
    expect(shown).not.toBe('');
  });
});

describe('maskToken', () => {
  it('shows only the length and the last four characters', () => {
    const t = 'abcdefghijklmnopqrstuvwxyz0123456789WXYZ';
    expect(maskToken(t)).toBe('••••WXYZ (40 caracteres)');
    expect(maskToken('short')).toBe('•••• (5 caracteres)');
  });
});
