import { File, Film, Play, SlidersHorizontal } from 'lucide-react';
import { api, capabilities } from '../../state/actions';
import { formatBytes, formatPercent, isVideoFile } from '../../lib/format';
import type { Texts } from '../../i18n/texts';
import type { FileInfoItem, TorrentId } from '../../types';
import { FilePrioritySelect } from './FilePrioritySelect';

interface FilesTabProps {
  t: Texts;
  torrentId: TorrentId;
  files: readonly FileInfoItem[];
  onEditFiles: () => void;
}

export function filePercent(file: FileInfoItem): number {
  return file.length > 0 ? (file.progress_bytes / file.length) * 100 : 0;
}

function FileIcon({ name, dim }: { name: string; dim?: boolean }) {
  return isVideoFile(name) ? (
    <Film size={13} className={dim ? 'file-icon video dim' : 'file-icon video'} />
  ) : (
    <File size={13} className="file-icon dim" />
  );
}

export function FilesTab({ t, torrentId, files, onEditFiles }: FilesTabProps) {
  const included = files.filter((f) => f.included);
  const excluded = files.filter((f) => !f.included);

  const play = (fileId: number) => {
    api.playVideo(torrentId, fileId).catch((e) => console.error('Error playing video:', e));
  };

  return (
    <div className="detail-files">
      <div className="file-selection-toolbar">
        <button type="button" className="btn-secondary btn-small" onClick={onEditFiles}>
          <SlidersHorizontal size={12} />
          <span className="btn-label">{t.editFiles}</span>
        </button>
        <span className="trackers-count-badge">
          {included.length} / {files.length} {t.selectedCount}
        </span>
      </div>
      <div className="detail-table-wrap">
        <table className="torrent-table detail-table">
          <thead>
            <tr>
              <th>{t.name}</th>
              <th>{t.size}</th>
              <th>{t.progress}</th>
              <th>{t.downloaded}</th>
              <th className="detail-col-action" />
            </tr>
          </thead>
          <tbody>
            {included.length > 0 && (
              <tr className="peer-category-header">
                <td colSpan={5}>
                  {t.selectedFilesHeader} ({included.length})
                </td>
              </tr>
            )}
            {included.map((f) => {
              const pct = filePercent(f);
              return (
                <tr key={f.id}>
                  <td className="detail-file-name" title={f.filename}>
                    <FileIcon name={f.filename} />
                    <span>{f.filename}</span>
                  </td>
                  <td className="mono-cell">{formatBytes(f.length)}</td>
                  <td className="detail-file-progress">
                    <div className="detail-file-bar">
                      <div className="progress-bar-bg">
                        <div className="progress-bar-fill downloading" style={{ width: `${Math.min(100, pct)}%` }} />
                      </div>
                      <span className="mono-cell">{formatPercent(pct)}</span>
                    </div>
                  </td>
                  <td className="mono-cell">{formatBytes(f.progress_bytes)}</td>
                  <td className="detail-col-action">
                    <FilePrioritySelect t={t} torrentId={torrentId} file={f} />
                    {capabilities.playVideo && isVideoFile(f.filename) && (
                      <button
                        type="button"
                        className="btn-icon detail-play-btn"
                        title={t.streamVideo}
                        onClick={() => play(f.id)}
                      >
                        <Play size={11} fill="currentColor" />
                      </button>
                    )}
                  </td>
                </tr>
              );
            })}
            {excluded.length > 0 && (
              <tr className="peer-category-header connecting">
                <td colSpan={5}>
                  {t.excludedFilesHeader} ({excluded.length})
                </td>
              </tr>
            )}
            {excluded.map((f) => (
              <tr key={f.id} className="detail-file-excluded">
                <td className="detail-file-name" title={f.filename}>
                  <FileIcon name={f.filename} dim />
                  <span className="struck">{f.filename}</span>
                </td>
                <td className="mono-cell">{formatBytes(f.length)}</td>
                <td>-</td>
                <td>-</td>
                <td className="detail-col-action">
                  <FilePrioritySelect t={t} torrentId={torrentId} file={f} />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}
