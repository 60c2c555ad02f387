'use client';

import { useRef, type ReactNode } from 'react';
import { focusBeside } from '@/lib/focus';
import type { Failure } from '@/lib/texts';

// Our sentence first; the host's text after it, marked as the detail.
export function FailureText({ failure }: { failure: Failure }) {
  return (
    <span className="failure">
      <span className="failure-lead">{failure.lead}</span>
      {failure.detail && (
        <span className="failure-detail">
          {' '}
          Detalle: <span data-testid="failure-detail">{failure.detail}</span>
        </span>
      )}
    </span>
  );
}

// `message`: the page's own sentence, or a failure of the host.
export function ErrorBox({ message, onClose }: { message: Failure | string | null; onClose?: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  if (!message) return null;
  return (
    <div className="alert alert-error" role="alert" ref={box}>
      {typeof message === 'string' ? <span>{message}</span> : <FailureText failure={message} />}
      {onClose && (
        <button
          type="button"
          className="link-button"
          onClick={() => {
            // The box goes with its button: the focus goes on to what follows it.
            if (box.current?.contains(document.activeElement)) focusBeside(box.current);
            onClose();
          }}
          aria-label="Cerrar aviso"
        >
          ×
        </button>
      )}
    </div>
  );
}

export function Notice({ children, tone = 'info' }: { children: ReactNode; tone?: 'info' | 'ok' }) {
  return (
    <div className={`alert alert-${tone}`} role="status">
      {children}
    </div>
  );
}

// A change that shows only as a list redrawn, said to screen readers; always present, so that
// each new text is announced once.
export function Announce({ text }: { text: string }) {
  return (
    <span role="status" className="visually-hidden">
      {text}
    </span>
  );
}
