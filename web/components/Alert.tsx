'use client';

import { useRef, type ReactNode } from 'react';
import { focusBeside } from '@/lib/focus';

export function ErrorBox({ message, onClose }: { message: string | null; onClose?: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  if (!message) return null;
  return (
    <div className="alert alert-error" role="alert" ref={box}>
      <span>{message}</span>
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
