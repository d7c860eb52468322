import type { TorrentState } from '../../types';
import { useTexts } from '../../state/texts';

/**
 * Pill with a dot coloured by the state class; the text is the state value itself ("Queued" in the
 * page's language), or `stalled` (the page's word for a download that gets nowhere) with the stalled look.
 */
export function StatusBadge({ state, withText, stalled }: { state: TorrentState; withText: boolean; stalled?: string }) {
  const texts = useTexts();
  const text = stalled ?? (state === 'queued' ? texts.queued : state);
  return (
    <span className={`status-badge ${state}${stalled ? ' stalled' : ''}`} title={withText ? undefined : text}>
      <span className="status-dot" />
      {withText && <span className="status-badge-text">{text}</span>}
    </span>
  );
}
