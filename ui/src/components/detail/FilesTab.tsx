import { useMemo, useRef } from 'react';
import { Play, SlidersHorizontal } from 'lucide-react';
import { api, capabilities } from '../../state/actions';
import { formatBytes, formatPercent, isVideoFile } from '../../lib/format';
import { buildFileTree, folderSums, idLookup, type FileTreeModel } from '../../state/fileTree';
import { FileTree, type FileTreeColumn } from '../common/FileTree';
import type { Texts } from '../../i18n/texts';
import type { FileInfoItem, TorrentId } from '../../types';
import { FilePrioritySelect } from './FilePrioritySelect';
import { FolderPrioritySelect } from './FolderPrioritySelect';
import { folderPriorities } from '../../state/folderPriority';

interface FilesTabProps {
  t: Texts;
  torrentId: TorrentId;
  files: readonly FileInfoItem[];
  onEditFiles: () => void;
}

export function filePercent(file: FileInfoItem): number {
  return file.length > 0 ? (file.progress_bytes / file.length) * 100 : 0;
}

function ProgressCell({ pct }: { pct: number }) {
  return (
    <div className="detail-file-bar">
      <div className="progress-bar-bg">
        <div className="progress-bar-fill downloading" style={{ width: `${Math.min(100, pct)}%` }} />
      </div>
      <span className="mono-cell">{formatPercent(pct)}</span>
    </div>
  );
}

/**
 * The torrent's files as a tree: folder sizes, "included/total" counts and progress. The boxes
 * show which files are wanted; Edit Files changes that. The tree is built again only when the
 * torrent or its file count changes, not on every poll.
 */
export function FilesTab({ t, torrentId, files, onEditFiles }: FilesTabProps) {
  const built = useRef<{ key: string; model: FileTreeModel<FileInfoItem> } | null>(null);
  const key = `${torrentId}:${files.length}`;
  if (!built.current || built.current.key !== key) built.current = { key, model: buildFileTree(files) };
  const model = built.current.model;

  // The newest record of a file: the core numbers files by position, so look there first.
  const latest = (id: number): FileInfoItem | undefined => (files[id]?.id === id ? files[id] : files.find((f) => f.id === id));
  const included = useMemo(() => files.filter((f) => f.included).map((f) => f.id), [files]);
  const includedLookup = useMemo(() => idLookup(included), [included]);
  const done = useMemo(() => folderSums(model, (id) => latest(id)?.progress_bytes ?? 0), [model, files]);
  const priorities = useMemo(() => folderPriorities(model, latest), [model, files]);

  const play = (fileId: number) => {
    api.playVideo(torrentId, fileId).catch((e) => console.error('Error playing video:', e));
  };

  const columns: FileTreeColumn<FileInfoItem>[] = [
    {
      key: 'progress',
      width: '130px',
      header: t.progress,
      className: 'detail-file-progress',
      file: (f) => {
        const cur = latest(f.id) ?? f;
        return cur.included ? <ProgressCell pct={filePercent(cur)} /> : '-';
      },
      folder: (d) => <ProgressCell pct={d.size > 0 ? (done[d.index] / d.size) * 100 : 0} />,
    },
    {
      key: 'downloaded',
      width: '84px',
      header: t.downloaded,
      className: 'mono-cell',
      file: (f) => {
        const cur = latest(f.id) ?? f;
        return cur.included ? formatBytes(cur.progress_bytes) : '-';
      },
      folder: (d) => formatBytes(done[d.index]),
    },
    {
      key: 'priority',
      width: '96px',
      className: 'detail-col-action',
      file: (f) => <FilePrioritySelect t={t} torrentId={torrentId} file={latest(f.id) ?? f} />,
      folder: (d) => <FolderPrioritySelect t={t} torrentId={torrentId} folder={d} current={priorities[d.index]} />,
    },
    {
      key: 'play',
      width: '28px',
      className: 'detail-col-action',
      file: (f) =>
        capabilities.playVideo && isVideoFile(f.filename) ? (
          <button
            type="button"
            className="btn-icon detail-play-btn"
            title={t.streamVideo}
            onClick={(e) => {
              e.stopPropagation();
              play(f.id);
            }}
          >
            <Play size={11} fill="currentColor" />
          </button>
        ) : null,
      folder: () => null,
    },
  ];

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
      <FileTree
        key={key}
        model={model}
        selected={includedLookup}
        columns={columns}
        labels={{ name: t.name, size: t.size, toggleFolder: t.toggleFolder }}
        maxHeight={360}
        showHeader
      />
    </div>
  );
}
