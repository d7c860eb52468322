import { useCallback, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { Inbox, Plus } from 'lucide-react';
import type { TorrentSummary } from '../../types';
import { useTexts } from '../../state/texts';
import { TorrentRow, type RowHandlers } from './TorrentRow';
import { TorrentContextMenu, type ContextMenuState } from './TorrentContextMenu';

export interface TorrentTableProps {
  torrents: TorrentSummary[];
  selectedTorrentId: number | null;
  canOpenFolder: boolean;
  canPlay: boolean;
  /** Toggles the selection (row click). */
  onSelect: (id: number) => void;
  /** Makes a row the selection without toggling (right-click). */
  onSelectOnly: (id: number) => void;
  onPause: (id: number) => void;
  onResume: (id: number) => void;
  onPauseAll: () => void;
  onResumeAll: () => void;
  onOpenFolder: (path: string) => void;
  onRequestDelete: (t: TorrentSummary) => void;
  onRequestPlay: (t: TorrentSummary) => void;
  onAddTorrent: () => void;
  onOpenSettings: () => void;
}

/** Lists longer than this render only the rows in view (plus a margin). */
export const VIRTUALIZE_FROM = 60;
const OVERSCAN = 12;
const DEFAULT_ROW_HEIGHT = 55;
const DEFAULT_VIEWPORT = 800;
const COLUMN_COUNT = 11;

export function TorrentTable(props: TorrentTableProps) {
  const { torrents, selectedTorrentId } = props;
  const texts = useTexts();
  const [menu, setMenu] = useState<ContextMenuState | null>(null);
  const containerRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLTableSectionElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(DEFAULT_VIEWPORT);
  const [rowHeight, setRowHeight] = useState(DEFAULT_ROW_HEIGHT);

  // Row handlers stay the same object while the operations do, so memoised rows skip work.
  const latest = useRef(props);
  latest.current = props;
  const handlers = useMemo<RowHandlers>(
    () => ({
      onSelect: (id) => latest.current.onSelect(id),
      onPause: (id) => latest.current.onPause(id),
      onResume: (id) => latest.current.onResume(id),
      onOpenFolder: (p) => latest.current.onOpenFolder(p),
      onRequestDelete: (t) => latest.current.onRequestDelete(t),
      onRequestPlay: (t) => latest.current.onRequestPlay(t),
      onContextMenu: (e: MouseEvent, t: TorrentSummary) => {
        e.preventDefault();
        e.stopPropagation();
        if (latest.current.selectedTorrentId !== t.id) latest.current.onSelectOnly(t.id);
        setMenu({ kind: 'torrent', x: e.clientX, y: e.clientY, torrent: t });
      },
    }),
    [],
  );

  const onAreaContextMenu = useCallback((e: MouseEvent) => {
    e.preventDefault();
    setMenu({ kind: 'empty', x: e.clientX, y: e.clientY, torrent: null });
  }, []);
  const closeMenu = useCallback(() => setMenu(null), []);

  const virtual = torrents.length > VIRTUALIZE_FROM;

  // Track the viewport and the real row height (it changes with the narrow-window steps).
  useLayoutEffect(() => {
    const el = containerRef.current;
    if (!el || !virtual) return;
    const measure = () => {
      setScrollTop(el.scrollTop);
      if (el.clientHeight > 0) setViewport(el.clientHeight);
      const row = bodyRef.current?.querySelector<HTMLElement>('tr.torrent-row');
      if (row && row.offsetHeight > 0) setRowHeight(row.offsetHeight);
    };
    measure();
    const ro = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    window.addEventListener('resize', measure);
    return () => {
      ro?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [virtual]);

  let first = 0;
  let last = torrents.length;
  if (virtual) {
    first = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN);
    last = Math.min(torrents.length, Math.ceil((scrollTop + viewport) / rowHeight) + OVERSCAN);
  }
  const visible = virtual ? torrents.slice(first, last) : torrents;

  const menuElement = menu && (
    <TorrentContextMenu
      menu={menu}
      onClose={closeMenu}
      canOpenFolder={props.canOpenFolder}
      canPlay={props.canPlay}
      onPause={props.onPause}
      onResume={props.onResume}
      onOpenFolder={props.onOpenFolder}
      onRequestDelete={props.onRequestDelete}
      onRequestPlay={props.onRequestPlay}
      onAddTorrent={props.onAddTorrent}
      onPauseAll={props.onPauseAll}
      onResumeAll={props.onResumeAll}
      onOpenSettings={props.onOpenSettings}
    />
  );

  if (torrents.length === 0) {
    return (
      <div className="table-container" ref={containerRef} onContextMenu={onAreaContextMenu}>
        <div className="empty-state">
          <Inbox size={44} className="empty-state-icon" />
          <div className="empty-state-title">{texts.noTorrents}</div>
          <div className="empty-state-hint">{texts.dragDropHint}</div>
          <button type="button" className="btn-primary" onClick={props.onAddTorrent}>
            <Plus size={14} />
            <span className="btn-label">{texts.addTorrent}</span>
          </button>
        </div>
        {menuElement}
      </div>
    );
  }

  return (
    <div
      className="table-container"
      ref={containerRef}
      onContextMenu={onAreaContextMenu}
      onScroll={virtual ? (e) => setScrollTop(e.currentTarget.scrollTop) : undefined}
    >
      <table className="torrent-table">
        <thead>
          <tr>
            <th className="col-status-icon" />
            <th className="col-name">{texts.name}</th>
            <th className="col-size">{texts.size}</th>
            <th className="col-status">{texts.status}</th>
            <th className="col-progress">{texts.progress}</th>
            <th className="col-down">{texts.downSpeed}</th>
            <th className="col-up">{texts.upSpeed}</th>
            <th className="col-eta">{texts.eta}</th>
            <th className="col-peers">{texts.peers}</th>
            <th className="col-ratio">{texts.ratio}</th>
            <th className="col-actions">{texts.actions}</th>
          </tr>
        </thead>
        <tbody ref={bodyRef}>
          {virtual && first > 0 && (
            <tr className="virtual-spacer" aria-hidden="true" style={{ height: first * rowHeight }}>
              <td colSpan={COLUMN_COUNT} />
            </tr>
          )}
          {visible.map((t) => (
            <TorrentRow
              key={t.id}
              torrent={t}
              selected={t.id === selectedTorrentId}
              texts={texts}
              handlers={handlers}
              canOpenFolder={props.canOpenFolder}
              canPlay={props.canPlay}
            />
          ))}
          {virtual && last < torrents.length && (
            <tr
              className="virtual-spacer"
              aria-hidden="true"
              style={{ height: (torrents.length - last) * rowHeight }}
            >
              <td colSpan={COLUMN_COUNT} />
            </tr>
          )}
        </tbody>
      </table>
      {menuElement}
    </div>
  );
}
