'use client';

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Announce } from '@/components/Alert';
import { listChangeText } from '@/lib/texts';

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
export function TagInput({ id, label, values, onChange: report, placeholder, suggestions, hint, error }: Props) {
  const [draft, setDraft] = useState('');
  // The chips change silently: a person's change is said once, as the list takes it.
  const [said, setSaid] = useState('');
  const before = useRef<string[] | null>(null);
  const onChange = (next: string[]) => {
    before.current = values;
    report(next);
  };
  useEffect(() => {
    const was = before.current;
    before.current = null;
    if (was) setSaid(listChangeText(was, values, label));
  }, [values, label]);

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
      <div className="tags">
        {values.map((v) => (
          <span className="tag" key={v}>
            {v}
            <button type="button" aria-label={`Quitar ${v}`} onClick={() => onChange(values.filter((x) => x !== v))}>
              ×
            </button>
          </span>
        ))}
        <input
          id={id}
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
      <Announce text={said} />
    </div>
  );
}
