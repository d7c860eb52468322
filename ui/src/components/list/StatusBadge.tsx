import type { TorrentState } from '../../types';

/** Pill with a dot coloured by the state class; the text is the state value itself. */
export function StatusBadge({ state, withText }: { state: TorrentState; withText: boolean }) {
  return (
    <span className={`status-badge ${state}`} title={withText ? undefined : state}>
      <span className="status-dot" />
      {withText && <span className="status-badge-text">{state}</span>}
    </span>
  );
}
