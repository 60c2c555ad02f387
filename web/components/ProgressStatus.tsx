'use client';

import type { ReactNode } from 'react';
import { fmtFraction, fmtTimeLeft, progressView, type PaceStart, type ProgressCount } from '@/lib/progress';

// The first count of each run, kept outside the component: the page of a running search can be
// left and opened again without losing the pace measured so far.
const starts = new Map<string, PaceStart>();
const KEPT_RUNS = 16;

function paceStart(runKey: string, done: number, now: number): PaceStart {
  const s = starts.get(runKey);
  if (s && s.done <= done) return s;
  const fresh = { done, at: now };
  starts.set(runKey, fresh);
  if (starts.size > KEPT_RUNS) starts.delete(starts.keys().next().value as string);
  return fresh;
}

function Bar({ runKey, count, pct }: { runKey: string; count: ProgressCount; pct: string }) {
  const now = Date.now();
  const view = progressView(count, paceStart(runKey, count.done, now), now);
  const left = view.remainingMs !== null ? fmtTimeLeft(view.remainingMs) : null;
  return (
    <span className="progress-bar-box">
      <span
        className="progress-bar"
        role="progressbar"
        aria-label="Progreso de la búsqueda"
        aria-valuemin={0}
        aria-valuemax={count.total}
        aria-valuenow={Math.min(count.done, count.total)}
        aria-valuetext={left ? `${pct}, ${left}` : pct}
        data-testid="progress-bar"
      >
        <span className="progress-bar-fill" style={{ width: `${view.fraction * 100}%` }} />
      </span>
      {left && <span className="progress-bar-text">· {left}</span>}
    </span>
  );
}

// One search's status line: the bar with the fraction done and the time left when the search
// reports a total, the spinner while it does not; neither once the search is no longer active.
// Only the figures are announced: the time left and `clock` (the time spent) move with the clock
// and stay out of the status region, which a screen reader would otherwise repeat every second.
export function ProgressStatus({
  runKey,
  count,
  active = true,
  className = 'progress',
  testId,
  clock,
  children,
}: {
  runKey: string;
  count: ProgressCount | null;
  active?: boolean;
  className?: string;
  testId?: string;
  clock?: string;
  children: ReactNode;
}) {
  const pct = active && count ? fmtFraction(progressView(count, null, 0).fraction) : null;
  return (
    <p className={className} data-testid={testId}>
      {active && !count && <span className="spinner" aria-hidden="true" />}
      <span role="status" aria-live="polite" data-testid="progress-status">
        {children}
        {pct && ` · ${pct}`}
      </span>
      {active && count && pct && <Bar runKey={runKey} count={count} pct={pct} />}
      {clock && <span className="progress-clock">· {clock}</span>}
    </p>
  );
}
