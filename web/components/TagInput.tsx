'use client';

import { useRef, useState, type KeyboardEvent } from 'react';
import { nearestItem, useFocusAfter } from '@/lib/focus';

interface Props {
  id: string;
  label: string;
  values: string[];
  onChange: (values: string[]) => void;
  placeholder?: string;
  suggestions?: readonly string[];
  hint?: string;
  // Why the form refused the list, shown beside it.
  error?: string;
}

// A list of texts: type one, Enter (or leaving the field) adds it.
export function TagInput({ id, label, values, onChange, placeholder, suggestions, hint, error }: Props) {
  const [draft, setDraft] = useState('');
  const focusAfter = useFocusAfter();
  const box = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);

  // The tag that takes the removed one's place, else the one before it, else the field.
  function remove(at: number) {
    onChange(values.filter((_, i) => i !== at));
    focusAfter(() => nearestItem(box.current?.querySelectorAll<HTMLElement>('.tag button') ?? [], at) ?? field.current);
  }

  function commit() {
    const v = draft.trim();
    setDraft('');
    if (v && !values.includes(v)) onChange([...values, v]);
  }

  function onKey(e: KeyboardEvent<HTMLInputElement>) {
    if (e.key === 'Enter') {
      e.preventDefault();
      commit();
    } else if (e.key === 'Backspace' && draft === '' && values.length > 0) {
      onChange(values.slice(0, -1));
    }
  }

  const listId = suggestions ? `${id}-list` : undefined;
  return (
    <div className="field tag-input">
      <label htmlFor={id}>{label}</label>
      <div className="tags" ref={box}>
        {values.map((v, i) => (
          <span className="tag" key={v}>
            {v}
            <button type="button" aria-label={`Quitar ${v}`} onClick={() => remove(i)}>
              ×
            </button>
          </span>
        ))}
        <input
          id={id}
          ref={field}
          type="text"
          value={draft}
          placeholder={placeholder}
          list={listId}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? `${id}-err` : undefined}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={onKey}
          onBlur={commit}
        />
      </div>
      {suggestions && (
        <datalist id={listId}>
          {suggestions.map((s) => (
            <option key={s} value={s} />
          ))}
        </datalist>
      )}
      {error && (
        <small className="field-error" id={`${id}-err`}>
          {error}
        </small>
      )}
      {hint && <small className="hint">{hint}</small>}
    </div>
  );
}
