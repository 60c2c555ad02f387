'use client';

import { useCallback, useEffect, useRef, useState } from 'react';
import { ErrorBox, Notice } from '@/components/Alert';
import { NeedProfile } from '@/components/NeedProfile';
import { ResultsTable } from '@/components/ResultsTable';
import { ResumeSavedSearch } from '@/components/ResumeSavedSearch';
import { csvFileName, releasesToCsv } from '@/lib/csv';
import { errorText, invoke } from '@/lib/host';
import { canResume, isLive } from '@/lib/liveSaved';
import type { Profile } from '@/lib/profile';
import { httpUrl, toRow } from '@/lib/release';
import { fmtInt, fmtTimestamp, savedCountText, savedStatusText } from '@/lib/texts';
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

// What "Ver" shows, and the releases still waiting for their page, which the host's count
// includes: only Bandcamp keeps items pending, so only its detail is read for the list.
function pendingOf(resultCount: number, shown: number): number {
  return Math.max(0, resultCount - shown);
}

// `shown`: undefined while the detail is read, null when it could not be.
function bandcampCount(resultCount: number, shown: number | null | undefined): string {
  if (shown === undefined) return '…';
  return shown === null ? '—' : savedCountText(shown, pendingOf(resultCount, shown), false);
}

// Bandcamp items keep their own shape; only what a person needs to find them is shown.
function BandcampItems({ items }: { items: unknown[] }) {
  return (
    <table className="plain-table">
      <thead>
        <tr>
          <th>#</th>
          <th>Título</th>
          <th>Artista</th>
          <th>Etiquetas</th>
        </tr>
      </thead>
      <tbody>
        {items.map((raw, i) => {
          const it = obj(raw);
          const href = httpUrl(str(it.uri));
          const tags = strList(it.tags).join(', ');
          return (
            <tr key={i}>
              <td>{i + 1}</td>
              <td>
                {href ? (
                  <a href={href} target="_blank" rel="noopener noreferrer">
                    {str(it.title) || '(sin título)'}
                  </a>
                ) : (
                  str(it.title) || '(sin título)'
                )}
              </td>
              <td>{str(it.artist)}</td>
              <td>{tags}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

function Detail({ detail, onClose }: { detail: SavedSearchDetail; onClose: () => void }) {
  const rows: ResultRow[] = detail.source === 'discogs' ? detail.items.map((it, i) => toRow(it, i + 1)) : [];
  const sortedRows = useRef<(() => ResultRow[]) | null>(null);
  const [csvPath, setCsvPath] = useState<string | null>(null);
  const [csvError, setCsvError] = useState<string | null>(null);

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
      setCsvError(errorText(err));
    }
  }

  return (
    <section className="card" aria-labelledby="detail-h" data-testid="saved-detail">
      <div className="toolbar">
        <h2 id="detail-h">
          <bdi>{detail.label || '(sin nombre)'}</bdi>
        </h2>
        <span className="muted">
          {savedStatusText(detail.status)} · {savedCountText(detail.items.length, pendingOf(detail.resultCount, detail.items.length))} · actualizada{' '}
          {fmtTimestamp(detail.updatedAt)}
        </span>
        {detail.source === 'discogs' && (
          <button type="button" onClick={() => void exportCsv()} disabled={rows.length === 0}>
            Exportar CSV
          </button>
        )}
        <button type="button" className="link-button" onClick={onClose}>
          Cerrar
        </button>
      </div>
      {csvPath && (
        <Notice tone="ok">
          CSV guardado en <span className="mono">{csvPath}</span>
        </Notice>
      )}
      <ErrorBox message={csvError ? `No se pudo guardar el CSV: ${csvError}` : null} onClose={() => setCsvError(null)} />
      {detail.items.length === 0 ? (
        <p className="muted">Esta búsqueda no tiene resultados guardados.</p>
      ) : detail.source === 'discogs' ? (
        <ResultsTable rows={rows} height={420} sortedRowsRef={sortedRows} />
      ) : (
        <BandcampItems items={detail.items} />
      )}
    </section>
  );
}

function Favorites({ profile }: { profile: Profile }) {
  const userId = profile.id;
  const [source, setSource] = useState<SavedSearchSource>('discogs');
  const [list, setList] = useState<SavedSearchSummary[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [detail, setDetail] = useState<SavedSearchDetail | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<string | null>(null);
  const [busyId, setBusyId] = useState<string | null>(null);
  // Final items per Bandcamp search, read from its detail.
  const [shown, setShown] = useState<Record<string, number | null>>({});

  const refresh = useCallback(async () => {
    try {
      const v = await invoke<SavedSearchSummary[]>('list_saved_searches', { userId, source });
      const rows = Array.isArray(v) ? v : [];
      setList(rows);
      if (source !== 'bandcamp') return;
      const counts = await Promise.all(
        rows.map(async (r) => {
          try {
            const d = await invoke<SavedSearchDetail>('load_saved_search', { searchId: r.id, userId });
            return [r.id, Array.isArray(d.items) ? d.items.length : 0] as const;
          } catch {
            return [r.id, null] as const;
          }
        }),
      );
      setShown(Object.fromEntries(counts));
    } catch (err) {
      setList([]);
      setError(errorText(err));
    }
  }, [userId, source]);

  useEffect(() => {
    setList(null);
    setDetail(null);
    void refresh();
  }, [refresh]);

  async function act(id: string, action: () => Promise<void>) {
    setBusyId(id);
    setError(null);
    try {
      await action();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusyId(null);
    }
  }

  const open = (id: string) =>
    act(id, async () => {
      setDetail(await invoke<SavedSearchDetail>('load_saved_search', { searchId: id, userId }));
    });
  const star = (s: SavedSearchSummary) =>
    act(s.id, async () => {
      await invoke('set_saved_search_favorite', { searchId: s.id, userId, favorite: !s.favorite });
      await refresh();
    });
  const remove = (id: string) =>
    act(id, async () => {
      await invoke('delete_saved_search', { searchId: id, userId });
      setConfirmDelete(null);
      if (detail?.id === id) setDetail(null);
      await refresh();
    });

  return (
    <>
      <div className="toolbar">
        <div className="segmented" role="radiogroup" aria-label="Fuente">
          {SOURCES.map((s) => (
            <label key={s.value} className={source === s.value ? 'active' : undefined}>
              <input type="radio" name="saved-source" value={s.value} checked={source === s.value} onChange={() => setSource(s.value)} />
              {s.label}
            </label>
          ))}
        </div>
        <button type="button" className="secondary" onClick={() => void refresh()}>
          Actualizar
        </button>
      </div>
      <ErrorBox message={error} onClose={() => setError(null)} />
      {list === null ? (
        <p className="muted">Leyendo las búsquedas guardadas…</p>
      ) : list.length === 0 ? (
        <p className="muted">{SOURCES.find((x) => x.value === source)?.empty}</p>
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
              <tr key={s.id} data-testid="saved-row">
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
                <td data-testid="saved-count">{s.source === 'bandcamp' ? bandcampCount(s.resultCount, shown[s.id]) : fmtInt(s.resultCount)}</td>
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
                    <>
                      <button type="button" className="danger" disabled={busyId === s.id} onClick={() => void remove(s.id)}>
                        Confirmar borrado
                      </button>
                      <button type="button" onClick={() => setConfirmDelete(null)}>
                        No
                      </button>
                    </>
                  ) : (
                    <button type="button" className="secondary" onClick={() => setConfirmDelete(s.id)}>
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
      {detail && <Detail detail={detail} onClose={() => setDetail(null)} />}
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
