'use client';

import type { FilterErrors, FilterFormState } from '@/lib/filters';

// The form's value, its errors and the one way to change a field, handed to every field.
export interface FormBinding {
  value: FilterFormState;
  errors: FilterErrors;
  set<K extends keyof FilterFormState>(key: K, v: FilterFormState[K]): void;
}

type KeyOf<T> = {
  [K in keyof FilterFormState]: FilterFormState[K] extends T ? K : never;
}[keyof FilterFormState];

export interface NumberSpec {
  name: KeyOf<string>;
  label: string;
  decimal?: boolean;
  hint?: string;
  disabled?: boolean;
}

export function NumberField({ form, name, label, decimal, hint, disabled }: NumberSpec & { form: FormBinding }) {
  const id = `f-${name}`;
  const err = form.errors[name];
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        type="text"
        inputMode={decimal ? 'decimal' : 'numeric'}
        value={form.value[name]}
        disabled={disabled}
        aria-invalid={err ? true : undefined}
        aria-describedby={err ? `${id}-err` : undefined}
        onChange={(e) => form.set(name, e.target.value)}
      />
      {err && (
        <small className="field-error" id={`${id}-err`}>
          {err}
        </small>
      )}
      {hint && <small className="hint">{hint}</small>}
    </div>
  );
}

export function NumberRow({ form, fields }: { form: FormBinding; fields: NumberSpec[] }) {
  return (
    <div className="row">
      {fields.map((f) => (
        <NumberField key={f.name} form={form} {...f} />
      ))}
    </div>
  );
}

export interface CheckSpec {
  name: KeyOf<boolean>;
  label: string;
  hint?: string;
}

export function CheckField({ form, name, label, hint }: CheckSpec & { form: FormBinding }) {
  const id = `f-${name}`;
  const err = form.errors[name];
  return (
    <div className="check-block">
      <div className="check">
        <input
          id={id}
          type="checkbox"
          checked={form.value[name]}
          aria-invalid={err ? true : undefined}
          aria-describedby={err ? `${id}-err` : undefined}
          onChange={(e) => form.set(name, e.target.checked)}
        />
        <label htmlFor={id}>{label}</label>
      </div>
      {hint && <small className="hint check-hint">{hint}</small>}
      {err && (
        <small className="field-error check-hint" id={`${id}-err`}>
          {err}
        </small>
      )}
    </div>
  );
}

export function CheckFields({ form, fields }: { form: FormBinding; fields: CheckSpec[] }) {
  return fields.map((f) => <CheckField key={f.name} form={form} {...f} />);
}

export function SelectField({
  form,
  name,
  label,
  options,
}: {
  form: FormBinding;
  name: 'type_selected' | 'youtube_status' | 'sort_by';
  label: string;
  options: readonly { value: string; label: string }[];
}) {
  const id = `f-${name}`;
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <select id={id} value={form.value[name]} onChange={(e) => form.set(name, e.target.value)}>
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

// One checkbox per item; the list field holds the items that are ticked.
export function CheckList({
  form,
  name,
  items,
  idPrefix,
}: {
  form: FormBinding;
  name: 'formats_selected' | 'genres';
  items: readonly string[];
  idPrefix: string;
}) {
  const list = form.value[name];
  return (
    <div className="checks">
      {items.map((item, i) => (
        <div className="check" key={item}>
          <input
            id={`${idPrefix}-${i}`}
            type="checkbox"
            checked={list.includes(item)}
            onChange={(e) => form.set(name, toggle(list, item, e.target.checked))}
          />
          <label htmlFor={`${idPrefix}-${i}`}>{item}</label>
        </div>
      ))}
    </div>
  );
}
