import { useCallback, useRef, useState, type PointerEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { File, Grid3x3, Info, Radio, Users, X } from 'lucide-react';
import { getTexts } from '../../i18n/texts';
import type { FileInfoItem, TorrentId } from '../../types';
import { EditFilesDialog } from './EditFilesDialog';
import { FilesTab } from './FilesTab';
import { GeneralTab } from './GeneralTab';
import { PeersTab } from './PeersTab';
import { PiecesTab } from './PiecesTab';
import { TrackersTab } from './TrackersTab';
import { useTorrentDetail } from './useTorrentDetail';
import {
  clampPanelHeight,
  loadPanelHeight,
  pageStorage,
  savePanelHeight,
  toggledHeight,
} from '../../state/panelSize';
import './DetailPanel.css';

export interface DetailPanelProps {
  torrentId: TorrentId;
  language: string;
  onClose: () => void;
  onOpenFolder: (path: string) => void;
}

type TabId = 'general' | 'files' | 'pieces' | 'peers' | 'trackers';

const logFetchError = (e: unknown) => console.error('Error fetching torrent detail:', e);

/** The panel's height and its top-border handle: drag to resize, double-click to toggle. */
function usePanelResize() {
  const [height, setHeight] = useState(() => clampPanelHeight(loadPanelHeight(pageStorage()), window.innerHeight));
  // The height the user chose by dragging; the double-click's 75 % is not remembered.
  const remembered = useRef(height);
  const drag = useRef<{ startY: number; startH: number } | null>(null);
  const [dragging, setDragging] = useState(false);

  const onPointerDown = useCallback(
    (e: PointerEvent<HTMLDivElement>) => {
      if (e.button !== 0) return;
      e.preventDefault();
      e.currentTarget.setPointerCapture?.(e.pointerId);
      drag.current = { startY: e.clientY, startH: height };
      setDragging(true);
    },
    [height],
  );
  const onPointerMove = useCallback((e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    setHeight(clampPanelHeight(d.startH + (d.startY - e.clientY), window.innerHeight));
  }, []);
  const onPointerUp = useCallback(
    (e: PointerEvent<HTMLDivElement>) => {
      const d = drag.current;
      if (!d) return;
      drag.current = null;
      setDragging(false);
      const h = clampPanelHeight(d.startH + (d.startY - e.clientY), window.innerHeight);
      setHeight(h);
      if (h !== d.startH) {
        remembered.current = h;
        savePanelHeight(pageStorage(), h);
      }
    },
    [],
  );
  const onDoubleClick = useCallback(
    () => setHeight((h) => toggledHeight(h, remembered.current, window.innerHeight)),
    [],
  );
  return { height, dragging, handle: { onPointerDown, onPointerMove, onPointerUp, onPointerCancel: onPointerUp, onDoubleClick } };
}

/** The selected torrent in five tabs, refreshed from the core once a second. */
export function DetailPanel({ torrentId, language, onClose, onOpenFolder }: DetailPanelProps) {
  const t = getTexts(language);
  const [tab, setTab] = useState<TabId>('general');
  const [split, setSplit] = useState(false);
  // The files as they were when the edit dialog opened; null while it is closed.
  const [editing, setEditing] = useState<FileInfoItem[] | null>(null);
  const { detail, refresh } = useTorrentDetail(torrentId, logFetchError);
  const resize = usePanelResize();
  const handle = (
    <div
      className={resize.dragging ? 'detail-resize dragging' : 'detail-resize'}
      role="separator"
      aria-orientation="horizontal"
      aria-valuenow={resize.height}
      title={t.resizePanel}
      {...resize.handle}
    />
  );

  if (!detail) {
    return (
      <div className="detail-panel" style={{ height: resize.height }}>
        {handle}
        <div className="detail-loading">{t.loadingDetails}</div>
      </div>
    );
  }

  const includedCount = detail.files.reduce((n, f) => n + (f.included ? 1 : 0), 0);
  const tabs: { id: TabId; icon: ReactNode; label: string }[] = [
    { id: 'general', icon: <Info size={12} />, label: t.general },
    { id: 'files', icon: <File size={12} />, label: `${t.files} (${includedCount}/${detail.files.length})` },
    {
      id: 'pieces',
      icon: <Grid3x3 size={12} />,
      label: `${t.pieces} (${detail.pieces_completed}/${detail.pieces_total})`,
    },
    { id: 'peers', icon: <Users size={12} />, label: `${t.peers} (${detail.summary.peers_connected})` },
    { id: 'trackers', icon: <Radio size={12} />, label: `${t.trackers} (${detail.trackers.length})` },
  ];

  let content: ReactNode;
  switch (tab) {
    case 'general':
      content = <GeneralTab t={t} detail={detail} onOpenFolder={onOpenFolder} />;
      break;
    case 'files':
      content = <FilesTab t={t} torrentId={torrentId} files={detail.files} onEditFiles={() => setEditing(detail.files)} />;
      break;
    case 'pieces':
      content = <PiecesTab t={t} detail={detail} split={split} onSplitChange={setSplit} />;
      break;
    case 'peers':
      content = <PeersTab t={t} peers={detail.peers} />;
      break;
    case 'trackers':
      content = <TrackersTab t={t} trackers={detail.trackers} torrentId={torrentId} />;
      break;
  }

  return (
    <div className="detail-panel" style={{ height: resize.height }}>
      {handle}
      <div className="detail-header">
        <div className="detail-tabs" role="tablist">
          {tabs.map((x) => (
            <button
              key={x.id}
              type="button"
              role="tab"
              aria-selected={tab === x.id}
              className={tab === x.id ? 'detail-tab active' : 'detail-tab'}
              onClick={() => setTab(x.id)}
            >
              {x.icon}
              <span>{x.label}</span>
            </button>
          ))}
        </div>
        <button type="button" className="btn-icon detail-close" title={t.close} aria-label={t.close} onClick={onClose}>
          <X size={13} />
        </button>
      </div>
      <div className="detail-content">{content}</div>
      {editing &&
        createPortal(
          <EditFilesDialog
            torrentId={torrentId}
            torrentName={detail.summary.name}
            files={editing}
            onClose={() => setEditing(null)}
            onSaved={refresh}
          />,
          document.body,
        )}
    </div>
  );
}
