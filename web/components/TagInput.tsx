'use client';

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Announce } from '@/components/Alert';
import { nearestItem, useFocusAfter } from '@/lib/focus';
import { addTags, splitTags } from '@/lib/tags';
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
  // At most this many entries, called `noun` in the refusal.
  max?: number;
  noun?: string;
  // Off where an entry may itself hold a comma (country names).
  commas?: boolean;
}

// A list of texts: type one or several separated by commas; Enter (or leaving the field) adds them.
export function TagInput({ id, label, values, onChange: report, placeholder, suggestions, hint, error, max = Infinity, noun = 'entradas', commas = true }: Props) {
  const [draft, setDraft] = useState('');
  const [refusal, setRefusal] = useState<string | null>(null);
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
  const focusAfter = useFocusAfter();
  const box = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);

  // The tag that takes the removed one's place, else the one before it, else the field.
  function remove(at: number) {
    change(values.filter((_, i) => i !== at));
    focusAfter(() => nearestItem(box.current?.querySelectorAll<HTMLElement>('.tag button') ?? [], at) ?? field.current);
  }

  function change(next: string[]) {
    setRefusal(null);
    onChange(next);
  }

  // What does not fit stays in the field, with the reason beside it.
  function commit() {
    const typed = commas ? splitTags(draft) : [draft.trim()].filter(Boolean);
    const added = addTags(values, typed, max);
    setDraft(added.left);
    setRefusal(added.left ? `Como mucho ${max} ${noun}` : null);
    if (added.values.length > values.length) onChange(added.values);
  }

  function onKey(e: KeyboardEvent<HTMLInputElement>) {
    if (e.key === 'Enter') {
      e.preventDefault();
      commit();
    } else if (e.key === 'Backspace' && draft === '' && values.length > 0) {
      change(values.slice(0, -1));
    }
  }

  const listId = suggestions ? `${id}-list` : undefined;
  const shown = refusal ?? error;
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
          aria-invalid={shown ? true : undefined}
          aria-describedby={shown ? `${id}-err` : undefined}
          onChange={(e) => {
            setDraft(e.target.value);
            setRefusal(null);
          }}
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
      {shown && (
        <small className="field-error" id={`${id}-err`} role={refusal ? 'alert' : undefined}>
          {shown}
        </small>
      )}
      {hint && <small className="hint">{hint}</small>}
      <Announce text={said} />
    </div>
  );
}
