import type { TorrentState } from '../../types';
import { useTexts } from '../../state/texts';

/** Pill with a dot coloured by the state class; the text is the state value itself ("Queued" in the page's language). */
export function StatusBadge({ state, withText }: { state: TorrentState; withText: boolean }) {
  const texts = useTexts();
  const word = state === 'queued' ? texts.queued : state;
  return (
    <span className={`status-badge ${state}`} title={withText ? undefined : word}>
      <span className="status-dot" />
      {withText && <span className="status-badge-text">{word}</span>}
    </span>
  );
}
