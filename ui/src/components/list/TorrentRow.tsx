import { memo, type MouseEvent } from 'react';
import { ArrowDown, ArrowUp, Film, FolderOpen, Pause, Play, Trash2 } from 'lucide-react';
import type { TorrentSummary } from '../../types';
import type { Texts } from '../../i18n/texts';
import { formatBytes, formatEta, formatPercent, formatRatio, formatSpeed } from '../../lib/format';
import { IconButton } from '../common/IconButton';
import { StatusBadge } from './StatusBadge';
import { TrackerWarningMark } from './TrackerWarningMark';
import { isResumable } from '../../state/torrentState';
import { sameTorrent } from '../../state/stats';

export interface RowHandlers {
  onClick: (e: MouseEvent, id: number) => void;
  onContextMenu: (e: MouseEvent, t: TorrentSummary) => void;
  onPause: (id: number) => void;
  onResume: (id: number) => void;
  onOpenFolder: (path: string) => void;
  onRequestDelete: (t: TorrentSummary) => void;
  onRequestPlay: (t: TorrentSummary) => void;
}

export interface TorrentRowProps {
  torrent: TorrentSummary;
  selected: boolean;
  /** The keyboard's row (shows the focus ring while the list has focus). */
  focused: boolean;
  texts: Texts;
  handlers: RowHandlers;
  canOpenFolder: boolean;
  canPlay: boolean;
}

const stop = (e: MouseEvent) => e.stopPropagation();
// The buttons' cell neither selects nor opens a menu, and never shows the browser's menu.
const swallow = (e: MouseEvent) => {
  e.preventDefault();
  e.stopPropagation();
};

function TorrentRowView({ torrent: t, selected, focused, texts, handlers, canOpenFolder, canPlay }: TorrentRowProps) {
  const etaText = t.eta ?? '';
  const down = t.download_speed > 0;
  const up = t.upload_speed > 0;
  const resumable = isResumable(t.state);
  const stalled = t.stalled ? texts.stalled : undefined;
  return (
    <tr
      className={'torrent-row' + (selected ? ' selected' : '') + (focused ? ' focused' : '')}
      data-id={t.id}
      aria-selected={selected}
      onMouseDown={(e) => e.shiftKey && e.preventDefault() /* no text selection on Shift+click */}
      onClick={(e) => handlers.onClick(e, t.id)}
      onContextMenu={(e) => handlers.onContextMenu(e, t)}
    >
      <td className="col-status-icon">
        <StatusBadge state={t.state} withText={false} stalled={stalled} />
      </td>
      <td className="col-name name-cell">
        <div className="torrent-name" title={t.name}>
          <TrackerWarningMark text={t.tracker_warning} />
          {t.name}
        </div>
        <div className="torrent-meta">
          {formatBytes(t.progress_bytes)} {texts.sizeOf} {formatBytes(t.total_bytes)}
          {t.file_count > 1 && ` • ${t.file_count} ${texts.filesUnit}`}
          {etaText.trim() !== '' && t.state === 'downloading' && (
            <span className="meta-eta-compact">
              {' '}
              • {texts.eta}: {formatEta(t.eta)}
            </span>
          )}
          {t.stream_ready_ahead_s != null && (
            <span className="row-ready-ahead">
              {' '}
              • {texts.readyAhead}: {t.stream_ready_ahead_s} s
            </span>
          )}
          {t.state === 'error' && t.error && (
            <span className="meta-error" title={t.error}>
              {' '}
              • {t.error}
            </span>
          )}
        </div>
      </td>
      <td className="col-size mono-cell">{formatBytes(t.total_bytes)}</td>
      <td className="col-status">
        <StatusBadge state={t.state} withText stalled={stalled} />
        {t.activity && (
          <span className="row-activity" data-activity={t.activity}>
            {t.activity === 'checking' ? texts.checkingActivity : texts.movingActivity}
            {t.activity === 'checking' && t.activity_progress != null && ` ${formatPercent(t.activity_progress)}`}
          </span>
        )}
      </td>
      <td className="col-progress progress-cell">
        <div className="progress-bar-bg">
          <div
            className={`progress-bar-fill ${t.state}`}
            style={{ width: `${Math.max(0, Math.min(100, t.progress || 0))}%` }}
          />
        </div>
        <div className="progress-text">{formatPercent(t.progress)}</div>
      </td>
      <td className={down ? 'col-down mono-cell active' : 'col-down mono-cell'}>
        {down && <ArrowDown size={11} />}
        {formatSpeed(t.download_speed)}
      </td>
      <td className={up ? 'col-up mono-cell active' : 'col-up mono-cell'}>
        {up && <ArrowUp size={11} />}
        {formatSpeed(t.upload_speed)}
      </td>
      <td className="col-eta mono-cell">{formatEta(t.eta)}</td>
      <td className="col-peers mono-cell">
        {t.peers_connected}{' '}
        <span className="peers-detail">
          ({t.seeders}s / {t.leechers}l)
        </span>
      </td>
      <td className="col-ratio mono-cell">{formatRatio(t.ratio)}</td>
      <td className="col-actions" onClick={stop} onContextMenu={swallow}>
        <div className="row-actions">
          {t.has_video && canPlay && (
            <IconButton className="play-btn" label={texts.streamVideo} onClick={() => handlers.onRequestPlay(t)}>
              <Film size={13} />
            </IconButton>
          )}
          {resumable ? (
            <IconButton label={texts.resume} onClick={() => handlers.onResume(t.id)}>
              <Play size={13} />
            </IconButton>
          ) : (
            <IconButton label={texts.pause} onClick={() => handlers.onPause(t.id)}>
              <Pause size={13} />
            </IconButton>
          )}
          {canOpenFolder && (
            <IconButton label={texts.openFolder} onClick={() => handlers.onOpenFolder(t.save_path)}>
              <FolderOpen size={13} />
            </IconButton>
          )}
          <IconButton className="delete-btn" label={texts.delete} onClick={() => handlers.onRequestDelete(t)}>
            <Trash2 size={13} />
          </IconButton>
        </div>
      </td>
    </tr>
  );
}

export const TorrentRow = memo(
  TorrentRowView,
  (prev, next) =>
    prev.selected === next.selected &&
    prev.focused === next.focused &&
    prev.texts === next.texts &&
    prev.handlers === next.handlers &&
    prev.canOpenFolder === next.canOpenFolder &&
    prev.canPlay === next.canPlay &&
    sameTorrent(prev.torrent, next.torrent),
);
