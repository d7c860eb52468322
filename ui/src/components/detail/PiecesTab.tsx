import { useMemo } from 'react';
import { ShieldCheck } from 'lucide-react';
import { formatBytes, formatPercent } from '../../lib/format';
import type { Texts } from '../../i18n/texts';
import type { TorrentDetail } from '../../types';
import { FilePieceCards } from './FilePieceCards';
import { PieceCanvas } from './PieceCanvas';
import { filePieceSpans, verifiedPrefix } from './pieceSpans';

interface PiecesTabProps {
  t: Texts;
  detail: TorrentDetail;
  split: boolean;
  onSplitChange: (on: boolean) => void;
}

export function PiecesTab({ t, detail, split, onSplitChange }: PiecesTabProps) {
  const { files, piece_states: states, piece_length: pieceLength, pieces_total: piecesTotal } = detail;
  const includedCount = files.reduce((n, f) => n + (f.included ? 1 : 0), 0);
  const splitting = split && includedCount > 1;
  const size = formatBytes(pieceLength);

  const spans = useMemo(() => {
    if (!splitting) return [];
    const prefix = verifiedPrefix(states);
    return filePieceSpans(files, pieceLength, piecesTotal, states, prefix).filter((s) => s.file.included);
  }, [splitting, files, pieceLength, piecesTotal, states]);

  const wholeTip = (i: number, verified: boolean) =>
    `${t.pieceLabel} #${i} (${size}) - ${verified ? t.pieceVerifiedLong : t.piecePendingLong}`;

  return (
    <div className="detail-pieces">
      <div className="pieces-summary-bar">
        <div className="pieces-summary-left">
          <ShieldCheck size={13} className="pieces-summary-icon" />
          <span>
            <strong>{detail.pieces_completed}</strong> / {piecesTotal} {t.pieces} (
            {formatPercent(detail.summary.progress)})
          </span>
          <span className="muted">•</span>
          <span>
            Piece size: <strong>{size}</strong>
          </span>
        </div>
        <div className="pieces-summary-right">
          {includedCount > 1 && (
            <label className="checkbox-label pieces-split-toggle">
              <input type="checkbox" checked={split} onChange={(e) => onSplitChange(e.target.checked)} />
              <span>{t.splitByFiles}</span>
            </label>
          )}
          <span className="pieces-legend">
            <span className="pieces-legend-swatch verified" />
            {t.verifiedPiece}
          </span>
          <span className="pieces-legend">
            <span className="pieces-legend-swatch pending" />
            {t.pendingPiece}
          </span>
        </div>
      </div>

      {splitting ? (
        <FilePieceCards spans={spans} states={states} pieceSize={size} />
      ) : (
        <PieceCanvas states={states} start={0} count={states.length} tooltip={wholeTip} className="pieces-grid-whole" />
      )}
    </div>
  );
}
