'use client';

import { useState, type FormEvent, type ReactNode } from 'react';
import { buildFilters, type FilterErrors, type FilterFormState } from '@/lib/filters';
import type { SearchFilters } from '@/lib/types';
import type { FormBinding } from './FilterFields';
import { CommunityGroup, GenresGroup, MarketGroup, OriginGroup, OtherGroup, ResultsGroup, YearsGroup } from './FilterGroups';

interface Props {
  value: FilterFormState;
  onChange: (next: FilterFormState) => void;
  onSubmit: (filters: SearchFilters) => void;
  // Controls placed at the end of the form, such as the source and the start button.
  children?: ReactNode;
}

export function FilterForm({ value, onChange, onSubmit, children }: Props) {
  const [errors, setErrors] = useState<FilterErrors>({});

  // A changed field loses its error; the others keep theirs until the next submit.
  const form: FormBinding = {
    value,
    errors,
    set(key, v) {
      onChange({ ...value, [key]: v });
      if (errors[key]) setErrors({ ...errors, [key]: undefined });
    },
  };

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

  const errorCount = Object.values(errors).filter(Boolean).length;
  return (
    <form className="filter-form" onSubmit={submit} noValidate aria-label="Filtros de búsqueda">
      <YearsGroup form={form} />
      <CommunityGroup form={form} />
      <OriginGroup form={form} />
      <GenresGroup form={form} />
      <MarketGroup form={form} />
      <OtherGroup form={form} />
      <ResultsGroup form={form} />
      {errorCount > 0 && (
        <div className="alert alert-error" role="alert">
          Revisa los filtros: {errorCount === 1 ? 'hay un campo' : `hay ${errorCount} campos`} con un valor no válido.
        </div>
      )}
      {children}
    </form>
  );
}
