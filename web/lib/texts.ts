import { errorText } from './host';
import type { SearchEnd, SearchProgress } from './searchStore';

// A failure of the host as the page shows it: a sentence of ours that says what failed, then
// the host's own text, unchanged, as the detail.
export interface Failure {
  lead: string;
  detail: string;
}

export function failure(lead: string, err: unknown): Failure {
  return { lead, detail: errorText(err) };
}

// The same as one line, for a title or a list.
export function failureLine(f: Failure): string {
  return f.detail ? `${f.lead} Detalle: ${f.detail}` : f.lead;
}

export function fmtInt(n: number | null | undefined): string {
  return n === null || n === undefined ? '—' : n.toLocaleString('es-ES');
}

export function fmtPrice(n: number | null): string {
  return n === null ? '—' : n.toLocaleString('es-ES', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

export function fmtRating(n: number | null): string {
  return n === null ? '—' : n.toLocaleString('es-ES', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

// Cache timestamps are decimal milliseconds since the epoch, as text.
export function fmtTimestamp(ms: string): string {
  const n = Number(ms);
  if (!ms || !Number.isFinite(n)) return ms || '—';
  return new Date(n).toLocaleString('es-ES');
}

export function fmtDuration(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  const m = Math.floor(s / 60);
  return m > 0 ? `${m} min ${String(s % 60).padStart(2, '0')} s` : `${s} s`;
}

// The host's stage texts that carry no figures, in the page's own words. The others are told
// by the figures of their event.
const STAGES: [RegExp, string][] = [
  [/^Conectando con discogs_catalog para prefiltrar/, 'Conectando con el catálogo local para prefiltrar…'],
  [/^Conectando con discogs_catalog/, 'Conectando con el catálogo local…'],
  [/^Ejecutando filtros estructurales/, 'Aplicando los filtros en el catálogo local…'],
  [/^Consultando candidatos en el catalogo remoto/, 'Pidiendo candidatos al catálogo remoto…'],
  [/^Renovando la sesion/, 'Renovando la sesión sin detener la búsqueda…'],
];
// A batch of candidates has arrived; their live details follow.
const BATCH = /^Catalogo (?:local listo|remoto)/;

// `shown`: the rows on screen. A search may count only after each page of results, so the
// figures shown never fall below the rows already there.
export function progressText(p: SearchProgress | null, shown = 0): string {
  if (!p) return 'Esperando el primer aviso del programa…';
  const stage = p.message ? STAGES.find(([re]) => re.test(p.message as string))?.[1] : undefined;
  if (stage) return stage;
  const found = p.found !== null ? Math.max(p.found, shown) : null;
  const processed = p.processed !== null ? Math.max(p.processed, found ?? 0) : null;
  const counts: string[] = [];
  if (p.page !== null && p.totalPages !== null && p.totalPages > 0) counts.push(`página ${fmtInt(p.page)} de ${fmtInt(p.totalPages)}`);
  // The catalogue's statuses number their batches of candidates, with no count of pages.
  else if (p.page !== null && p.page > 0 && p.message) counts.push(`lote ${fmtInt(p.page)}${p.message && BATCH.test(p.message) ? ' recibido' : ''}`);
  if (processed !== null) counts.push(`examinados ${fmtInt(processed)}${p.totalItems ? ` de ${fmtInt(p.totalItems)}` : ''}`);
  if (found !== null) counts.push(`encontrados ${fmtInt(found)}`);
  return counts.length ? counts.join(' · ') : 'En curso…';
}

const REASONS: Record<string, string> = {
  catalog_complete: 'Se recorrió todo el catálogo local que cumple los filtros.',
  end_pages: 'Se recorrieron todas las páginas de resultados de Discogs.',
  remote_hybrid_complete: 'Se revisaron todos los candidatos del catálogo remoto.',
  hybrid_complete: 'Se refrescaron con Discogs todos los candidatos del catálogo local que cumplen los filtros.',
  cancelled: 'Búsqueda cancelada.',
  max_items: 'Se llegó al máximo de 10.000 resultados examinados que permite la búsqueda de Discogs.',
  tope_resultados: 'Se alcanzó el tope de resultados fijado en los filtros.',
  abandoned: 'Se dejó de esperar el final de la búsqueda; el programa no avisó de que terminara.',
  error: 'La búsqueda falló.',
};

export function endText(e: SearchEnd): string {
  const base = REASONS[e.reason] ?? `La búsqueda terminó («${e.reason}»).`;
  const counts: string[] = [];
  if (e.found !== null) counts.push(`${fmtInt(e.found)} encontrados`);
  if (e.processed !== null) counts.push(`${fmtInt(e.processed)} examinados`);
  const text = counts.length ? `${base} ${counts.join(', ')}.` : base;
  return e.unchecked ? `${text} ${uncheckedText(e.unchecked)}.` : text;
}

export function uncheckedText(n: number): string {
  return n === 1 ? '1 disco no se pudo comprobar' : `${fmtInt(n)} discos no se pudieron comprobar`;
}

const STATUSES: Record<string, string> = {
  running: 'en curso',
  completed: 'completada',
  aborted: 'interrumpida',
  failed: 'fallida',
};

export function savedStatusText(status: string): string {
  return STATUSES[status] ?? status;
}

// A saved search's results as "Ver" shows them, with the releases still pending told apart.
export function savedCountText(shown: number, pending: number, withWord = true): string {
  const count = withWord ? `${fmtInt(shown)} ${shown === 1 ? 'resultado' : 'resultados'}` : fmtInt(shown);
  return pending > 0 ? `${count} · ${fmtInt(pending)} ${pending === 1 ? 'pendiente' : 'pendientes'}` : count;
}

// What a person's change did to a list, said once in a status region: "«techno» añadido a …".
export function listChangeText(before: readonly string[], after: readonly string[], list: string): string {
  const added = after.filter((v) => !before.includes(v)).map((v) => `«${v}» añadido a ${list}.`);
  const removed = before.filter((v) => !after.includes(v)).map((v) => `«${v}» quitado de ${list}.`);
  return [...added, ...removed].join(' ');
}
