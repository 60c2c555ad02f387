'use client';

import { useState, type FormEvent, type ReactNode } from 'react';
import {
  FORMATS,
  GENRES,
  SORT_OPTIONS,
  TYPE_OPTIONS,
  YOUTUBE_OPTIONS,
  buildFilters,
  type FilterErrors,
  type FilterFormState,
} from '@/lib/filters';
import type { SearchFilters } from '@/lib/types';
import { TagInput } from './TagInput';

const COUNTRIES = [
  'Spain',
  'US',
  'UK',
  'Germany',
  'France',
  'Italy',
  'Netherlands',
  'Belgium',
  'Portugal',
  'Japan',
  'Canada',
  'Mexico',
  'Argentina',
  'Brazil',
  'Jamaica',
  'Europe',
] as const;

type NumKey = {
  [K in keyof FilterFormState]: FilterFormState[K] extends string ? K : never;
}[keyof FilterFormState];
type BoolKey = {
  [K in keyof FilterFormState]: FilterFormState[K] extends boolean ? K : never;
}[keyof FilterFormState];

interface Props {
  value: FilterFormState;
  onChange: (next: FilterFormState) => void;
  onSubmit: (filters: SearchFilters) => void;
  // Controls placed at the end of the form, such as the source and the start button.
  children?: ReactNode;
}

export function FilterForm({ value, onChange, onSubmit, children }: Props) {
  const [errors, setErrors] = useState<FilterErrors>({});

  function set<K extends keyof FilterFormState>(key: K, v: FilterFormState[K]) {
    onChange({ ...value, [key]: v });
    if (errors[key]) setErrors({ ...errors, [key]: undefined });
  }

  function submit(e: FormEvent) {
    e.preventDefault();
    const built = buildFilters(value);
    if (built.ok) {
      setErrors({});
      onSubmit(built.filters);
    } else {
      setErrors(built.errors);
    }
  }

  function numberField(key: NumKey, label: string, opts: { decimal?: boolean; hint?: string; disabled?: boolean } = {}) {
    const id = `f-${key}`;
    const err = errors[key];
    return (
      <div className="field">
        <label htmlFor={id}>{label}</label>
        <input
          id={id}
          type="text"
          inputMode={opts.decimal ? 'decimal' : 'numeric'}
          value={value[key] as string}
          disabled={opts.disabled}
          aria-invalid={err ? true : undefined}
          aria-describedby={err ? `${id}-err` : undefined}
          onChange={(e) => set(key, e.target.value as never)}
        />
        {err && (
          <small className="field-error" id={`${id}-err`}>
            {err}
          </small>
        )}
        {opts.hint && <small className="hint">{opts.hint}</small>}
      </div>
    );
  }

  function check(key: BoolKey, label: string, hint?: string) {
    const id = `f-${key}`;
    const err = errors[key];
    return (
      <div className="check-block">
        <div className="check">
          <input id={id} type="checkbox" checked={value[key] as boolean} onChange={(e) => set(key, e.target.checked as never)} />
          <label htmlFor={id}>{label}</label>
        </div>
        {hint && <small className="hint check-hint">{hint}</small>}
        {err && <small className="field-error check-hint">{err}</small>}
      </div>
    );
  }

  function select(key: 'type_selected' | 'youtube_status' | 'sort_by', label: string, options: readonly { value: string; label: string }[]) {
    const id = `f-${key}`;
    return (
      <div className="field">
        <label htmlFor={id}>{label}</label>
        <select id={id} value={value[key]} onChange={(e) => set(key, e.target.value)}>
          {options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      </div>
    );
  }

  function toggle(list: string[], item: string, on: boolean): string[] {
    return on ? (list.includes(item) ? list : [...list, item]) : list.filter((x) => x !== item);
  }

  const known = new Set<string>(FORMATS);
  const extraFormats = value.formats_selected.filter((f) => !known.has(f));
  const errorCount = Object.values(errors).filter(Boolean).length;

  return (
    <form className="filter-form" onSubmit={submit} noValidate aria-label="Filtros de búsqueda">
      <fieldset>
        <legend>Años</legend>
        <div className="row">
          {numberField('year_start', 'Desde el año', { disabled: value.sin_anyo })}
          {numberField('year_end', 'Hasta el año', { disabled: value.sin_anyo })}
        </div>
        {check('sin_anyo', 'Sin año', '(solo ediciones sin año conocido, en lugar del intervalo)')}
      </fieldset>

      <fieldset>
        <legend>Comunidad</legend>
        <div className="row">
          {numberField('have_min', 'Have mínimo')}
          {numberField('have_max', 'Have máximo', { hint: '0 = sin límite' })}
          {numberField('want_min', 'Want mínimo')}
          {numberField('want_max', 'Want máximo', { hint: '0 = sin límite' })}
        </div>
        <div className="row">
          {numberField('rating_min', 'Valoración mínima', { decimal: true, hint: '0 a 5; 0 = sin límite' })}
          {numberField('rating_max', 'Valoración máxima', { decimal: true, hint: '0 a 5; 0 = sin límite' })}
          {numberField('max_versions', 'Máximo de versiones del master', { hint: '0 = sin límite' })}
        </div>
      </fieldset>

      <fieldset>
        <legend>Origen y formato</legend>
        <div className="row">
          <TagInput
            id="f-countries_selected"
            label="Países incluidos"
            values={value.countries_selected}
            onChange={(v) => set('countries_selected', v)}
            suggestions={COUNTRIES}
            placeholder="País, luego Intro"
            hint="Vacío = todos"
          />
          <TagInput
            id="f-exclude_countries"
            label="Países excluidos"
            values={value.exclude_countries}
            onChange={(v) => set('exclude_countries', v)}
            suggestions={COUNTRIES}
            placeholder="País, luego Intro"
          />
        </div>
        <div className="field">
          <span className="label">Formatos</span>
          <div className="checks">
            {FORMATS.map((f, i) => (
              <div className="check" key={f}>
                <input
                  id={`f-format-${i}`}
                  type="checkbox"
                  checked={value.formats_selected.includes(f)}
                  onChange={(e) => set('formats_selected', toggle(value.formats_selected, f, e.target.checked))}
                />
                <label htmlFor={`f-format-${i}`}>{f}</label>
              </div>
            ))}
          </div>
        </div>
        <TagInput
          id="f-formats_extra"
          label="Otros términos de formato"
          values={extraFormats}
          onChange={(v) => set('formats_selected', [...value.formats_selected.filter((f) => known.has(f)), ...v])}
          placeholder="LP, 7&quot;, Album…"
          hint="Solo los filtra el catálogo local; la API de Discogs recibe los formatos de la lista."
        />
        <div className="row">{select('type_selected', 'Tipo', TYPE_OPTIONS)}</div>
      </fieldset>

      <fieldset>
        <legend>Géneros y estilos</legend>
        <div className="checks">
          {GENRES.map((g, i) => (
            <div className="check" key={g}>
              <input
                id={`f-genre-${i}`}
                type="checkbox"
                checked={value.genres.includes(g)}
                onChange={(e) => set('genres', toggle(value.genres, g, e.target.checked))}
              />
              <label htmlFor={`f-genre-${i}`}>{g}</label>
            </div>
          ))}
        </div>
        {check('strict_genre', 'Géneros estrictos', '(ningún género aparte de los marcados)')}
        <div className="row">
          <TagInput
            id="f-styles"
            label="Estilos (todos requeridos)"
            values={value.styles}
            onChange={(v) => set('styles', v)}
            placeholder="Deep House, Dub…"
          />
          <TagInput
            id="f-exclude_styles"
            label="Estilos excluidos"
            values={value.exclude_styles}
            onChange={(v) => set('exclude_styles', v)}
            placeholder="Schlager…"
          />
        </div>
        {check('strict_style', 'Estilos estrictos', '(ningún estilo aparte de los indicados)')}
      </fieldset>

      <fieldset>
        <legend>Mercado</legend>
        <div className="row">
          {check('solo_en_venta', 'Solo en venta')}
          {check('solo_sold_out', 'Solo agotados (sin copias a la venta)')}
        </div>
        <div className="row">
          {numberField('precio_minimo', 'Precio mínimo', { decimal: true, hint: '0 = sin límite' })}
          {numberField('precio_maximo', 'Precio máximo', { decimal: true, hint: '0 = sin límite' })}
          {numberField('max_copias_venta', 'Máximo de copias a la venta', { hint: '0 = sin límite' })}
        </div>
      </fieldset>

      <fieldset>
        <legend>Otras condiciones</legend>
        <div className="row">{select('youtube_status', 'Vídeos de YouTube', YOUTUBE_OPTIONS)}</div>
        {check('new_releases_only', 'Solo novedades', '(catálogo local)')}
        {check('not_on_label_only', 'Solo «Not On Label»')}
        {check('exclude_various', 'Excluir «Various»')}
        {check('exclude_white_label', 'Excluir white labels')}
        {check('exclude_no_photo', 'Excluir ediciones sin foto')}
      </fieldset>

      <fieldset>
        <legend>Resultados</legend>
        <div className="row">
          {numberField('tope_resultados', 'Tope de resultados', { hint: '0 = sin tope' })}
          {select('sort_by', 'Orden', SORT_OPTIONS)}
        </div>
      </fieldset>

      {errorCount > 0 && (
        <div className="alert alert-error" role="alert">
          Revisa los filtros: {errorCount === 1 ? 'hay un campo' : `hay ${errorCount} campos`} con un valor no válido.
        </div>
      )}
      {children}
    </form>
  );
}
