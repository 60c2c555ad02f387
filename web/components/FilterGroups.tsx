'use client';

import { FORMATS, GENRES, SORT_OPTIONS, TYPE_OPTIONS, YOUTUBE_OPTIONS } from '@/lib/filters';
import { CheckField, CheckFields, CheckList, NumberField, NumberRow, SelectField, type FormBinding } from './FilterFields';
import { TagInput } from './TagInput';

// The filter form's groups of fields, one fieldset each.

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

type GroupProps = { form: FormBinding };

const NO_LIMIT = '0 = sin límite';
const RATING = '0 a 5; 0 = sin límite';

export function YearsGroup({ form }: GroupProps) {
  const disabled = form.value.sin_anyo;
  return (
    <fieldset>
      <legend>Años</legend>
      <NumberRow
        form={form}
        fields={[
          { name: 'year_start', label: 'Desde el año', disabled },
          { name: 'year_end', label: 'Hasta el año', disabled },
        ]}
      />
      <CheckField form={form} name="sin_anyo" label="Sin año" hint="(solo ediciones sin año conocido, en lugar del intervalo)" />
    </fieldset>
  );
}

export function CommunityGroup({ form }: GroupProps) {
  return (
    <fieldset>
      <legend>Comunidad</legend>
      <NumberRow
        form={form}
        fields={[
          { name: 'have_min', label: 'Have mínimo' },
          { name: 'have_max', label: 'Have máximo', hint: NO_LIMIT },
          { name: 'want_min', label: 'Want mínimo' },
          { name: 'want_max', label: 'Want máximo', hint: NO_LIMIT },
        ]}
      />
      <NumberRow
        form={form}
        fields={[
          { name: 'rating_min', label: 'Valoración mínima', decimal: true, hint: RATING },
          { name: 'rating_max', label: 'Valoración máxima', decimal: true, hint: RATING },
          { name: 'max_versions', label: 'Máximo de versiones del master', hint: NO_LIMIT },
        ]}
      />
    </fieldset>
  );
}

const KNOWN_FORMATS = new Set<string>(FORMATS);

export function OriginGroup({ form }: GroupProps) {
  const { value, set } = form;
  // Terms outside the list are kept in the same field, after the ticked formats.
  const extraFormats = value.formats_selected.filter((f) => !KNOWN_FORMATS.has(f));
  return (
    <fieldset>
      <legend>Origen y formato</legend>
      <div className="row">
        <TagInput
          id="f-countries_selected"
          error={form.errors.countries_selected}
          label="Países incluidos"
          values={value.countries_selected}
          onChange={(v) => set('countries_selected', v)}
          suggestions={COUNTRIES}
          placeholder="País, luego Intro"
          commas={false}
          hint="Vacío = todos"
        />
        <TagInput
          id="f-exclude_countries"
          error={form.errors.exclude_countries}
          label="Países excluidos"
          values={value.exclude_countries}
          onChange={(v) => set('exclude_countries', v)}
          suggestions={COUNTRIES}
          placeholder="País, luego Intro"
          commas={false}
        />
      </div>
      <div className="field">
        <span className="label">Formatos</span>
        <CheckList form={form} name="formats_selected" items={FORMATS} idPrefix="f-format" />
      </div>
      <TagInput
        id="f-formats_extra"
        error={form.errors.formats_selected}
        label="Otros términos de formato"
        values={extraFormats}
        onChange={(v) => set('formats_selected', [...value.formats_selected.filter((f) => KNOWN_FORMATS.has(f)), ...v])}
        placeholder="LP, 7&quot;, Album…"
        hint="Solo los filtra el catálogo local; la API de Discogs recibe los formatos de la lista."
      />
      <div className="row">
        <SelectField form={form} name="type_selected" label="Tipo" options={TYPE_OPTIONS} />
      </div>
    </fieldset>
  );
}

export function GenresGroup({ form }: GroupProps) {
  const { value, set } = form;
  return (
    <fieldset>
      <legend>Géneros y estilos</legend>
      <CheckList form={form} name="genres" items={GENRES} idPrefix="f-genre" />
      <CheckField form={form} name="strict_genre" label="Géneros estrictos" hint="(ningún género aparte de los marcados)" />
      <div className="row">
        <TagInput
          id="f-styles"
          error={form.errors.styles}
          label="Estilos (todos requeridos)"
          values={value.styles}
          onChange={(v) => set('styles', v)}
          placeholder="Deep House, Dub…"
        />
        <TagInput
          id="f-exclude_styles"
          error={form.errors.exclude_styles}
          label="Estilos excluidos"
          values={value.exclude_styles}
          onChange={(v) => set('exclude_styles', v)}
          placeholder="Schlager…"
        />
      </div>
      <CheckField form={form} name="strict_style" label="Estilos estrictos" hint="(ningún estilo aparte de los indicados)" />
    </fieldset>
  );
}

export function MarketGroup({ form }: GroupProps) {
  return (
    <fieldset>
      <legend>Mercado</legend>
      <div className="row">
        <CheckFields
          form={form}
          fields={[
            { name: 'solo_en_venta', label: 'Solo en venta' },
            { name: 'solo_sold_out', label: 'Solo agotados (sin copias a la venta)' },
          ]}
        />
      </div>
      <NumberRow
        form={form}
        fields={[
          { name: 'precio_minimo', label: 'Precio mínimo', decimal: true, hint: NO_LIMIT },
          { name: 'precio_maximo', label: 'Precio máximo', decimal: true, hint: NO_LIMIT },
          { name: 'max_copias_venta', label: 'Máximo de copias a la venta', hint: NO_LIMIT },
        ]}
      />
    </fieldset>
  );
}

export function OtherGroup({ form }: GroupProps) {
  return (
    <fieldset>
      <legend>Otras condiciones</legend>
      <div className="row">
        <SelectField form={form} name="youtube_status" label="Vídeos de YouTube" options={YOUTUBE_OPTIONS} />
      </div>
      <CheckFields
        form={form}
        fields={[
          { name: 'new_releases_only', label: 'Solo novedades', hint: '(catálogo local)' },
          { name: 'not_on_label_only', label: 'Solo «Not On Label»' },
          { name: 'exclude_various', label: 'Excluir «Various»' },
          { name: 'exclude_white_label', label: 'Excluir white labels' },
          { name: 'exclude_no_photo', label: 'Excluir ediciones sin foto' },
        ]}
      />
    </fieldset>
  );
}

export function ResultsGroup({ form }: GroupProps) {
  return (
    <fieldset>
      <legend>Resultados</legend>
      <div className="row">
        <NumberField form={form} name="tope_resultados" label="Tope de resultados" hint="0 = sin tope" />
        <SelectField form={form} name="sort_by" label="Orden" options={SORT_OPTIONS} />
      </div>
    </fieldset>
  );
}
