import { TriangleAlert } from 'lucide-react';

/** The mark of a torrent whose trackers all fail; the tracker's error is its tooltip. */
export function TrackerWarningMark({ text }: { text: string | null | undefined }) {
  if (!text) return null;
  return (
    <span className="tracker-warning-mark" title={text} aria-label={text} role="img">
      <TriangleAlert size={12} />
    </span>
  );
}
