'use client';

import { memo, useCallback, useEffect, useRef, useState } from 'react';
import { Announce, ErrorBox, Notice } from '@/components/Alert';
import { NeedProfile } from '@/components/NeedProfile';
import { ResultsTable } from '@/components/ResultsTable';
import { ResumeSavedSearch } from '@/components/ResumeSavedSearch';
import { csvFileName, releasesToCsv } from '@/lib/csv';
import { arrowRadio, escapeCloses, nearestItem, rowButton, useFocusAfter } from '@/lib/focus';
import { useTableKeys } from '@/lib/gridKeys';
import { invoke } from '@/lib/host';
import { canResume, isLive } from '@/lib/liveSaved';
import type { Profile } from '@/lib/profile';
import { httpUrl, sharedValues, toRow } from '@/lib/release';
import { ROW_HEIGHT, useRowWindow } from '@/lib/rowWindow';
import { failure, fmtInt, fmtTimestamp, savedCountText, savedStatusText, type Failure } from '@/lib/texts';
import type { ResultRow, SavedSearchDetail, SavedSearchSource, SavedSearchSummary } from '@/lib/types';
import { obj, str, strList } from '@/lib/values';

const SOURCES: { value: SavedSearchSource; label: string; empty: string }[] = [
  {
    value: 'discogs',
    label: 'Discogs',
    empty:
      'Este perfil no tiene búsquedas guardadas de Discogs. Aquí se guardan las búsquedas «Catálogo remoto + Discogs» de la página Buscar, para verlas de nuevo o reanudarlas.',
  },
  {
    value: 'bandcamp',
    label: 'Bandcamp',
    empty: 'Este perfil no tiene búsquedas guardadas de Bandcamp. Aquí se guardan las búsquedas de la página Bandcamp, para verlas de nuevo o reanudarlas.',
  },
];

// The releases still waiting for their page, which the host's count includes.
function pendingOf(resultCount: number, shown: number): number {
  return Math.max(0, resultCount - shown);
}

// A Bandcamp summary counts what "Ver" shows and the releases still waiting for their page.
function bandcampCount(s: SavedSearchSummary): string {
  if (s.fetchedCount === undefined || s.pendingCount === undefined) return '—';
  return savedCountText(s.fetchedCount, s.pendingCount, false);
}

// #, Título, Artista, Etiquetas.
const BANDCAMP_COLUMNS = [80, 340, 240, 320];
const BANDCAMP_TEMPLATE = BANDCAMP_COLUMNS.map((w) => `${w}px`).join(' ');

// Bandcamp items keep their own shape; only what a person needs to find them is shown, and only
// the rows in view are drawn, as in the results table, however many releases the search holds.
function BandcampItems({ items }: { items: unknown[] }) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const { drawn } = useRowWindow(scrollRef, items.length, useTableKeys(scrollRef, items.length));
  return (
    <div className="results">
      <div className="results-scroll" ref={scrollRef} tabIndex={-1} style={{ height: 420 }}>
        <table className="results-table" style={{ width: BANDCAMP_COLUMNS.reduce((a, b) => a + b, 0) }} aria-rowcount={items.length + 1}>
          <thead>
            <tr style={{ gridTemplateColumns: BANDCAMP_TEMPLATE }}>
              <th>#</th>
              <th>Título</th>
              <th>Artista</th>
              <th>Etiquetas</th>
            </tr>
          </thead>
          <tbody style={{ height: items.length * ROW_HEIGHT }}>
            {drawn.map((i) => {
              const it = obj(items[i]);
              const href = httpUrl(str(it.uri));
              const title = str(it.title) || '(sin título)';
              const tags = strList(it.tags).join(', ');
              return (
                <tr
                  key={i}
                  aria-rowindex={i + 2}
                  tabIndex={-1}
                  style={{ gridTemplateColumns: BANDCAMP_TEMPLATE, transform: `translateY(${i * ROW_HEIGHT}px)`, height: ROW_HEIGHT }}
                >
                  <td>{i + 1}</td>
                  <td>
                    {href ? (
                      <a href={href} target="_blank" rel="noopener noreferrer" title={title}>
                        {title}
                      </a>
                    ) : (
                      <span title={title}>{title}</span>
                    )}
                  </td>
                  <td>
                    <span title={str(it.artist)}>{str(it.artist)}</span>
                  </td>
                  <td>
                    <span title={tags}>{tags}</span>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    </div>
  );
}

// A saved search as "Ver" shows it. A Discogs search's rows are made once, when it is loaded,
// and its cards are let go: the table sorts and draws those same rows until the detail closes.
interface Opened {
  detail: SavedSearchDetail;
  rows: ResultRow[];
}

function opened(detail: SavedSearchDetail): Opened {
  if (detail.source !== 'discogs') return { detail, rows: [] };
  const shared = sharedValues();
  return { detail: { ...detail, items: [] }, rows: detail.items.map((it, i) => toRow(it, i + 1, shared)) };
}

// Drawn again only when its own search changes: a click elsewhere on the page (a star, a delete,
// "Actualizar") neither draws nor sorts its rows again.
const Detail = memo(function Detail({ opened: { detail, rows }, onClose }: { opened: Opened; onClose: (id: string) => void }) {
  const shown = detail.source === 'discogs' ? rows.length : detail.items.length;
  const sortedRows = useRef<(() => ResultRow[]) | null>(null);
  const [csvPath, setCsvPath] = useState<string | null>(null);
  const [csvError, setCsvError] = useState<Failure | null>(null);
  const closeButton = useRef<HTMLButtonElement>(null);

  // Opened by its row's "Ver": the detail carries the work now.
  useEffect(() => {
    closeButton.current?.focus();
  }, []);

  async function exportCsv() {
    setCsvPath(null);
    setCsvError(null);
    try {
      const path = await invoke<string>('save_csv_to_downloads', {
        content: releasesToCsv(sortedRows.current ? sortedRows.current() : rows),
        filename: csvFileName('guardada'),
      });
      setCsvPath(path);
    } catch (err) {
      setCsvError(failure('No se pudo guardar el CSV.', err));
    }
  }

  return (
    <section className="card" aria-labelledby="detail-h" data-testid="saved-detail">
      <div className="toolbar">
        <h2 id="detail-h">
          <bdi>{detail.label || '(sin nombre)'}</bdi>
        </h2>
        <span className="muted">
          {savedStatusText(detail.status)} · {savedCountText(shown, pendingOf(detail.resultCount, shown))} · actualizada{' '}
          {fmtTimestamp(detail.updatedAt)}
        </span>
        {detail.source === 'discogs' && (
          <button type="button" onClick={() => void exportCsv()} disabled={rows.length === 0}>
            Exportar CSV
          </button>
        )}
        <button type="button" className="link-button" onClick={() => onClose(detail.id)} ref={closeButton}>
          Cerrar
        </button>
      </div>
      {csvPath && (
        <Notice tone="ok">
          CSV guardado en <span className="mono">{csvPath}</span>
        </Notice>
      )}
      <ErrorBox message={csvError} onClose={() => setCsvError(null)} />
      {shown === 0 ? (
        <p className="muted">Esta búsqueda no tiene resultados guardados.</p>
      ) : detail.source === 'discogs' ? (
        <ResultsTable rows={rows} height={420} sortedRowsRef={sortedRows} />
      ) : (
        <BandcampItems items={detail.items} />
      )}
    </section>
  );
});

function Favorites({ profile }: { profile: Profile }) {
  const userId = profile.id;
  const [source, setSource] = useState<SavedSearchSource>('discogs');
  const [list, setList] = useState<SavedSearchSummary[] | null>(null);
  const [error, setError] = useState<Failure | string | null>(null);
  const [shown, setShown] = useState<Opened | null>(null);
  const detail = shown?.detail ?? null;
  const [confirmDelete, setConfirmDelete] = useState<string | null>(null);
  const [busyId, setBusyId] = useState<string | null>(null);
  // What the last action changed in the list, said once.
  const [note, setNote] = useState('');
  const focusAfter = useFocusAfter();
  const emptyText = useRef<HTMLParagraphElement>(null);
  const button = (id: string, which: string) => () => rowButton('[data-testid=saved-row]', id, which);

  const refresh = useCallback(async () => {
    try {
      const v = await invoke<SavedSearchSummary[]>('list_saved_searches', { userId, source });
      const rows = Array.isArray(v) ? v : [];
      setList(rows);
    } catch (err) {
      setList([]);
      setError(failure('No se pudieron leer las búsquedas guardadas.', err));
    }
  }, [userId, source]);

  useEffect(() => {
    setList(null);
    setShown(null);
    void refresh();
  }, [refresh]);

  async function act(id: string, failed: string, action: () => Promise<void>) {
    setBusyId(id);
    setError(null);
    try {
      await action();
    } catch (err) {
      setError(failure(failed, err));
    } finally {
      setBusyId(null);
    }
  }

  const open = (id: string) =>
    act(id, 'No se pudo abrir la búsqueda guardada.', async () => {
      setShown(opened(await invoke<SavedSearchDetail>('load_saved_search', { searchId: id, userId })));
    });
  const star = (s: SavedSearchSummary) =>
    act(s.id, s.favorite ? 'No se pudo quitar la estrella.' : 'No se pudo marcar como favorita.', async () => {
      await invoke('set_saved_search_favorite', { searchId: s.id, userId, favorite: !s.favorite });
      await refresh();
      setNote(s.favorite ? `«${s.label}» ya no es favorita.` : `«${s.label}» marcada como favorita.`);
      focusAfter(button(s.id, 'star'));
    });
  const remove = (id: string) =>
    act(id, 'No se pudo borrar la búsqueda guardada.', async () => {
      const at = list?.findIndex((x) => x.id === id) ?? 0;
      await invoke('delete_saved_search', { searchId: id, userId });
      setNote(`Se borró la búsqueda «${list?.find((x) => x.id === id)?.label ?? ''}».`);
      setConfirmDelete(null);
      if (detail?.id === id) setShown(null);
      await refresh();
      // The row that takes the deleted one's place, else the one before it, else the empty list.
      focusAfter(() => {
        const row = nearestItem(document.querySelectorAll<HTMLElement>('[data-testid=saved-row]'), at);
        return row ? row.querySelector('button') : emptyText.current;
      });
    });
  const askDelete = (id: string) => {
    setConfirmDelete(id);
    focusAfter(button(id, 'Confirmar borrado'));
  };
  const keepRow = (id: string) => {
    setConfirmDelete(null);
    focusAfter(button(id, 'Borrar'));
  };
  const closeDetail = useCallback(
    (id: string) => {
      setShown(null);
      focusAfter(() => rowButton('[data-testid=saved-row]', id, 'Ver'));
    },
    [focusAfter],
  );

  return (
    <>
      <div className="toolbar">
        <div className="segmented" role="radiogroup" aria-label="Fuente">
          {SOURCES.map((s) => (
            <label key={s.value} className={source === s.value ? 'active' : undefined}>
              <input
                type="radio"
                name="saved-source"
                value={s.value}
                checked={source === s.value}
                onChange={() => setSource(s.value)}
                onKeyDown={arrowRadio}
              />
              {s.label}
            </label>
          ))}
        </div>
        <button type="button" className="secondary" onClick={() => void refresh()}>
          Actualizar
        </button>
      </div>
      <ErrorBox message={error} onClose={() => setError(null)} />
      <Announce text={note} />
      {list === null ? (
        <p className="muted">Leyendo las búsquedas guardadas…</p>
      ) : list.length === 0 ? (
        <p className="muted" ref={emptyText} tabIndex={-1}>
          {SOURCES.find((x) => x.value === source)?.empty}
        </p>
      ) : (
        <table className="plain-table saved-table">
          <thead>
            <tr>
              <th aria-label="Favorita">★</th>
              <th>Búsqueda</th>
              <th>Estado</th>
              <th>Resultados</th>
              <th>Creada</th>
              <th>Actualizada</th>
              <th>Acciones</th>
            </tr>
          </thead>
          <tbody>
            {list.map((s) => (
              <tr key={s.id} data-testid="saved-row" data-key={s.id}>
                <td>
                  <button
                    type="button"
                    className={`star ${s.favorite ? 'on' : ''}`}
                    aria-pressed={s.favorite}
                    aria-label={s.favorite ? `Quitar de favoritas: ${s.label}` : `Marcar como favorita: ${s.label}`}
                    disabled={busyId === s.id}
                    onClick={() => void star(s)}
                  >
                    {s.favorite ? '★' : '☆'}
                  </button>
                </td>
                <td>
                  <bdi>{s.label || '(sin nombre)'}</bdi>
                </td>
                <td>{savedStatusText(s.status)}</td>
                <td data-testid="saved-count">{s.source === 'bandcamp' ? bandcampCount(s) : fmtInt(s.resultCount)}</td>
                <td>{fmtTimestamp(s.createdAt)}</td>
                <td>{fmtTimestamp(s.updatedAt)}</td>
                <td>
                  <span className="actions">
                  <button type="button" disabled={busyId === s.id} onClick={() => void open(s.id)}>
                    Ver
                  </button>
                  {canResume(s.status, isLive(s.id)) && (
                    <ResumeSavedSearch source={s.source} searchId={s.id} userId={userId} onError={setError} />
                  )}
                  {confirmDelete === s.id ? (
                    <span role="group" aria-label={`Confirmar borrado de «${s.label || '(sin nombre)'}»`} className="actions" onKeyDown={escapeCloses(() => keepRow(s.id))}>
                      <button type="button" className="danger" disabled={busyId === s.id} onClick={() => void remove(s.id)}>
                        Confirmar borrado
                      </button>
                      <button type="button" onClick={() => keepRow(s.id)}>
                        No
                      </button>
                    </span>
                  ) : (
                    <button type="button" className="secondary" onClick={() => askDelete(s.id)}>
                      Borrar
                    </button>
                  )}
                  </span>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {shown && <Detail key={shown.detail.id} opened={shown} onClose={closeDetail} />}
    </>
  );
}

export default function FavoritesPage() {
  return (
    <section className="page">
      <h1>Búsquedas guardadas</h1>
      <NeedProfile>{(p) => <Favorites profile={p} />}</NeedProfile>
    </section>
  );
}
