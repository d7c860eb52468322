import { memo } from 'react';
import { File, Film } from 'lucide-react';
import { formatBytes, formatPercent, isVideoFile } from '../../lib/format';
import { useTexts } from '../../state/actions';
import { PieceCanvas } from './PieceCanvas';
import type { FilePieceSpan } from './pieceSpans';

/**
 * Fixed parts of a card, in pixels, matching DetailPanel.css: vertically the card's padding and
 * border, its 17 px head, the 4 px gap and the map box's padding and border; horizontally the
 * card's and the map box's padding and border.
 */
export const CARD_CHROME = 2 * 6 + 2 + 17 + 4 + 2 * 4 + 2;
export const CARD_INSET = 2 * 8 + 2 + 2 * 4 + 2;

interface FilePieceCardProps {
  span: FilePieceSpan;
  states: readonly boolean[];
  /** The piece size as shown in tooltips. */
  pieceSize: string;
  /** Place of the card in the virtual column. */
  top: number;
  height: number;
}

function FilePieceCardView({ span, states, pieceSize, top, height }: FilePieceCardProps) {
  const { file } = span;
  const t = useTexts();
  const tooltip = (i: number, verified: boolean) =>
    `${t.pieceLabel} #${i} (${pieceSize}) - ${verified ? t.verifiedPiece : t.pendingPiece}`;
  return (
    <div className="pieces-file-card" style={{ top, height }}>
      <div className="pieces-file-card-head">
        <span className="pieces-file-card-name" title={file.filename}>
          {isVideoFile(file.filename) ? (
            <Film size={11} className="file-icon video" />
          ) : (
            <File size={11} className="file-icon dim" />
          )}
          <span className="ellipsis">{file.filename}</span>
          <span className="muted"> ({formatBytes(file.length)})</span>
        </span>
        <span className={span.percent >= 100 ? 'pieces-file-card-stats done' : 'pieces-file-card-stats'}>
          #{span.first} - #{span.last} <strong>{span.done}</strong>/{span.count} ({formatPercent(span.percent)})
        </span>
      </div>
      <PieceCanvas states={states} start={span.start} count={span.count} tooltip={tooltip} className="pieces-grid-file" />
    </div>
  );
}

function sameRange(a: readonly boolean[], b: readonly boolean[], start: number, count: number): boolean {
  if (a === b) return true;
  for (let i = start, end = start + count; i < end; i++) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * Each detail answer brings a whole new piece map; a card only re-renders (and repaints) when
 * its own file or its own pieces changed, so a thousand cards cost one pass over the map.
 */
export const FilePieceCard = memo(FilePieceCardView, (prev, next) => {
  const a = prev.span;
  const b = next.span;
  return (
    prev.top === next.top &&
    prev.height === next.height &&
    prev.pieceSize === next.pieceSize &&
    a.file.filename === b.file.filename &&
    a.file.length === b.file.length &&
    a.first === b.first &&
    a.last === b.last &&
    a.start === b.start &&
    a.count === b.count &&
    a.done === b.done &&
    sameRange(prev.states, next.states, b.start, b.count)
  );
});
