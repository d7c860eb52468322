import { useEffect, useRef, useState } from 'react';
import { Check, Copy, FolderOpen } from 'lucide-react';
import { capabilities } from '../../state/actions';
import { formatBytes, formatRatio } from '../../lib/format';
import type { Texts } from '../../i18n/texts';
import type { TorrentDetail } from '../../types';
import { copyText } from './clipboard';
import { TorrentLimits } from './TorrentLimits';

interface GeneralTabProps {
  t: Texts;
  detail: TorrentDetail;
  onOpenFolder: (path: string) => void;
}

export function GeneralTab({ t, detail, onOpenFolder }: GeneralTabProps) {
  const { summary } = detail;
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();

  useEffect(() => () => clearTimeout(timer.current), []);

  const copyHash = async () => {
    if (!(await copyText(summary.info_hash))) {
      console.error('Could not copy the info hash to the clipboard');
      return;
    }
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), 2000);
  };

  return (
    <div className="detail-general-grid">
      <div className="detail-general-block">
        <div className="form-label">{t.infoHash}</div>
        <div className="mono-cell detail-general-line">
          <span className="detail-general-value">{summary.info_hash}</span>
          <button type="button" className="btn-icon detail-mini-btn" title={t.copyHash} onClick={copyHash}>
            {copied ? <Check size={11} className="detail-copied" /> : <Copy size={11} />}
          </button>
        </div>
      </div>
      <div className="detail-general-block">
        <div className="form-label">{t.savePath}</div>
        <div className="mono-cell detail-general-line">
          <span className="detail-general-value ellipsis" title={summary.save_path}>
            {summary.save_path}
          </span>
          {capabilities.openPath && (
            <button
              type="button"
              className="btn-icon detail-mini-btn"
              title={t.openFolder}
              onClick={() => onOpenFolder(summary.save_path)}
            >
              <FolderOpen size={11} />
            </button>
          )}
        </div>
      </div>
      <div className="detail-general-block">
        <div className="form-label">{t.transferStats}</div>
        <div className="mono-cell detail-general-line">
          {t.downloaded}: {formatBytes(summary.progress_bytes)} / {formatBytes(summary.total_bytes)} •{' '}
          {t.ratio}: {formatRatio(summary.ratio)}
        </div>
      </div>
      <div className="detail-general-block">
        <div className="form-label">{t.pieceInfo}</div>
        <div className="mono-cell detail-general-line">
          {detail.pieces_completed} of {detail.pieces_total} pieces ({formatBytes(detail.piece_length)} / piece)
        </div>
      </div>
      <TorrentLimits t={t} detail={detail} />
    </div>
  );
}
