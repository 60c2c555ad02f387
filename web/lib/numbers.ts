// Numbers as people write them here: a dot groups thousands ("1.000"), a comma is the decimal
// mark ("12,50"). What cannot be read for sure is refused in words, never guessed.
//   whole: a whole number ("1.000" = 1000)
//   decimal: a number with decimals ("1.000,50" = 1000.5)
//   rating: 0 to 5, where no dot can group thousands, so a dot or a comma is the decimal mark
export type NumberKind = 'whole' | 'decimal' | 'rating';

// Digits, grouped by dots in threes or not at all.
const WHOLE = /^[+-]?(?:[1-9]\d{0,2}(?:\.\d{3})+|\d+)$/;
const DECIMAL = /^[+-]?(?:(?:[1-9]\d{0,2}(?:\.\d{3})+|\d+)(?:,\d*)?|,\d+)$/;
const RATING = /^[+-]?(?:\d+(?:[.,]\d*)?|[.,]\d+)$/;

const WHOLE_TEXT = 'Escribe un número entero, solo con cifras (por ejemplo 1000 o 1.000)';
const NO_DECIMALS_TEXT = 'Escribe un número entero, sin decimales (por ejemplo 1000 o 1.000)';
const DECIMAL_TEXT = 'Escribe un número con cifras y, si hace falta, coma decimal (por ejemplo 12,50)';
const RATING_TEXT = 'Escribe una valoración con cifras, de 0 a 5 (por ejemplo 3,5)';
const DOT_TEXT = 'Usa la coma para los decimales (por ejemplo 12,50); el punto solo separa los miles (1.000)';
const TOO_BIG_TEXT = 'Número demasiado grande';
export const NEGATIVE_TEXT = 'No puede ser negativo';

// Digits and separators only: a number, in a form the reader does not take.
const NUMBER_LIKE = /^[+-]?[\d.,]*\d[\d.,]*$/;

// Empty is 0, which every numeric field of the host reads as "no bound"; never -0.
export function readNumber(text: string, kind: NumberKind): number | string {
  const t = text.trim();
  if (t === '') return 0;
  const like = NUMBER_LIKE.test(t);
  if (kind === 'whole') {
    if (!WHOLE.test(t)) return like ? NO_DECIMALS_TEXT : WHOLE_TEXT;
    const n = Number(t.replaceAll('.', ''));
    return Number.isSafeInteger(n) ? n + 0 : TOO_BIG_TEXT;
  }
  const ok = kind === 'rating' ? RATING.test(t) : DECIMAL.test(t);
  // A dot that does not group thousands was meant as a decimal point, or as an English comma.
  if (!ok) return kind === 'rating' ? RATING_TEXT : like && t.includes('.') ? DOT_TEXT : DECIMAL_TEXT;
  const plain = kind === 'rating' ? t.replace(',', '.') : t.replaceAll('.', '').replace(',', '.');
  const n = Number(plain);
  return Number.isFinite(n) ? n + 0 : TOO_BIG_TEXT;
}
