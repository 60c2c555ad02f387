'use client';

import { createContext, useContext, useEffect, useRef, useState, type FormEvent, type ReactNode, type RefObject } from 'react';
import { buildFilters, type FilterErrors, type FilterFormState } from '@/lib/filters';
import type { SearchFilters } from '@/lib/types';
import type { FormBinding } from './FilterFields';
import { CommunityGroup, GenresGroup, MarketGroup, OriginGroup, OtherGroup, ResultsGroup, YearsGroup } from './FilterGroups';

interface Props {
  value: FilterFormState;
  onChange: (next: FilterFormState) => void;
  // `submitter` is the button that sent the form, for a form with more than one action.
  onSubmit: (filters: SearchFilters, submitter: HTMLElement | null) => void;
  // Fields before the filters: the page's own main field.
  lead?: ReactNode;
  // Fields after the filters, such as the source.
  children?: ReactNode;
  // The buttons, below the fields that scroll: always in view, covering none of them.
  actions?: ReactNode;
}

// How many fields the last refused submit found wrong, for the summary beside the buttons.
const ErrorCount = createContext(0);

// Placed next to a form's submit button, where the person who pressed it looks.
export function FormErrorSummary({ count, what, testId }: { count: number; what: string; testId: string }) {
  if (count === 0) return null;
  return (
    <div className="alert alert-error form-summary" role="alert" data-testid={testId}>
      Revisa {what}: {count === 1 ? 'hay un campo' : `hay ${count} campos`} con un valor no válido.
    </div>
  );
}

export function FilterErrorSummary() {
  return <FormErrorSummary count={useContext(ErrorCount)} what="los filtros" testId="filter-errors" />;
}

// A refused submit takes the person to the first wrong field, however far down it is; `refusals`
// counts the refused submits.
export function useRefusalFocus(formRef: RefObject<HTMLFormElement | null>, refusals: number) {
  useEffect(() => {
    if (refusals === 0) return;
    const first = formRef.current?.querySelector<HTMLElement>('[aria-invalid="true"]');
    first?.scrollIntoView({ block: 'center' });
    first?.focus({ preventScroll: true });
  }, [formRef, refusals]);
}

export function FilterForm({ value, onChange, onSubmit, lead, children, actions }: Props) {
  const [errors, setErrors] = useState<FilterErrors>({});
  const [refusals, setRefusals] = useState(0);
  const formRef = useRef<HTMLFormElement>(null);

  useRefusalFocus(formRef, refusals);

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
      onSubmit(built.filters, (e.nativeEvent as SubmitEvent).submitter ?? null);
    } else {
      setErrors(built.errors);
      setRefusals((n) => n + 1);
    }
  }

  const errorCount = Object.values(errors).filter(Boolean).length;
  return (
    <form className="filter-form" ref={formRef} onSubmit={submit} noValidate aria-label="Filtros de búsqueda">
      <ErrorCount.Provider value={errorCount}>
        <div className="filter-fields">
          {lead}
          <YearsGroup form={form} />
          <CommunityGroup form={form} />
          <OriginGroup form={form} />
          <GenresGroup form={form} />
          <MarketGroup form={form} />
          <OtherGroup form={form} />
          <ResultsGroup form={form} />
          {children}
        </div>
        {actions}
      </ErrorCount.Provider>
    </form>
  );
}
