import { useEffect, useRef } from 'react';
import {
  ArrowDownToLine,
  ArrowUpToLine,
  Film,
  FolderInput,
  FolderOpen,
  Link,
  Megaphone,
  Pause,
  Play,
  Plus,
  RefreshCw,
  Settings,
  Trash2,
} from 'lucide-react';
import type { TorrentSummary } from '../../types';
import { useTexts } from '../../state/texts';
import { MENU_HEIGHT, placeMenu, type MenuKind } from '../../state/menu';
import { isResumable } from '../../state/torrentState';
import { copyMagnet, reannounce, recheck } from '../../state/torrentControls';

export interface ContextMenuState {
  kind: MenuKind;
  x: number;
  y: number;
  /** The torrent as it was when the menu opened (torrent kind only). */
  torrent: TorrentSummary | null;
}

export interface TorrentContextMenuProps {
  menu: ContextMenuState;
  onClose: () => void;
  canOpenFolder: boolean;
  canPlay: boolean;
  onPause: (id: number) => void;
  onResume: (id: number) => void;
  onOpenFolder: (path: string) => void;
  onRequestDelete: (t: TorrentSummary) => void;
  onRequestPlay: (t: TorrentSummary) => void;
  onAddTorrent: () => void;
  onPauseAll: () => void;
  onResumeAll: () => void;
  onOpenSettings: () => void;
  /** Given while queueing is on: moves the torrent to the top or bottom of the queue. */
  onQueueTop?: (id: number) => void;
  onQueueBottom?: (id: number) => void;
  /** Shows the outcome of a per-torrent control (a toast). */
  onNotice?: (text: string) => void;
  /** Asks where to move the torrent's data. */
  onRequestMove?: (t: TorrentSummary) => void;
}

export function TorrentContextMenu(props: TorrentContextMenuProps) {
  const { menu, onClose } = props;
  const texts = useTexts();
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        onClose();
      }
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [onClose]);

  const { left, top } = placeMenu(menu.x, menu.y, MENU_HEIGHT[menu.kind], window.innerWidth, window.innerHeight);
  const item = (key: string, label: string, icon: JSX.Element, run: () => void, danger = false) => (
    <button
      key={key}
      type="button"
      className={danger ? 'context-menu-item danger' : 'context-menu-item'}
      onClick={() => {
        run();
        onClose();
      }}
    >
      {icon}
      <span>{label}</span>
    </button>
  );
  const divider = (key: string) => <div key={key} className="context-menu-divider" />;

  const entries: JSX.Element[] = [];
  const t = menu.torrent;
  if (menu.kind === 'torrent' && t) {
    entries.push(
      isResumable(t.state)
        ? item('resume', texts.resume, <Play size={13} className="menu-icon" />, () => props.onResume(t.id))
        : item('pause', texts.pause, <Pause size={13} className="menu-icon" />, () => props.onPause(t.id)),
    );
    if (t.has_video && props.canPlay)
      entries.push(
        item('play', texts.streamVideo, <Film size={13} className="menu-icon play-icon" />, () => props.onRequestPlay(t)),
      );
    if (props.canOpenFolder)
      entries.push(
        item('folder', texts.openFolder, <FolderOpen size={13} className="menu-icon" />, () =>
          props.onOpenFolder(t.save_path),
        ),
      );
    if (props.onQueueTop && props.onQueueBottom) {
      const { onQueueTop, onQueueBottom } = props;
      entries.push(item('queueTop', texts.queueTop, <ArrowUpToLine size={13} className="menu-icon" />, () => onQueueTop(t.id)));
      entries.push(
        item('queueBottom', texts.queueBottom, <ArrowDownToLine size={13} className="menu-icon" />, () => onQueueBottom(t.id)),
      );
    }
    entries.push(divider('d0'));
    const notice = (p: Promise<string>) => void p.then((text) => props.onNotice?.(text));
    entries.push(item('recheck', texts.recheck, <RefreshCw size={13} className="menu-icon" />, () => notice(recheck(texts, t.id))));
    entries.push(
      item('reannounce', texts.reannounce, <Megaphone size={13} className="menu-icon" />, () => notice(reannounce(texts, t.id))),
    );
    if (props.onRequestMove) {
      const requestMove = props.onRequestMove;
      entries.push(item('move', texts.moveData, <FolderInput size={13} className="menu-icon" />, () => requestMove(t)));
    }
    entries.push(item('magnet', texts.copyMagnet, <Link size={13} className="menu-icon" />, () => notice(copyMagnet(texts, t.id))));
    entries.push(divider('d1'));
    entries.push(item('delete', texts.delete, <Trash2 size={13} className="menu-icon" />, () => props.onRequestDelete(t), true));
  } else {
    entries.push(item('add', texts.addTorrent, <Plus size={13} className="menu-icon" />, props.onAddTorrent));
    entries.push(divider('d1'));
    entries.push(item('resumeAll', texts.resumeAll, <Play size={13} className="menu-icon" />, props.onResumeAll));
    entries.push(item('pauseAll', texts.pauseAll, <Pause size={13} className="menu-icon" />, props.onPauseAll));
    entries.push(divider('d2'));
    entries.push(item('settings', texts.settings, <Settings size={13} className="menu-icon" />, props.onOpenSettings));
  }

  return (
    <div
      ref={ref}
      className="custom-context-menu"
      data-kind={menu.kind}
      role="menu"
      style={{ left, top }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {entries}
    </div>
  );
}
