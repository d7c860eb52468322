import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type UIEvent,
} from 'react';
import { ArrowDown, ArrowUp, Inbox, Plus, SearchX } from 'lucide-react';
import type { TextKey } from '../../i18n/texts';
import type { SortKey, SortSpec } from '../../state/listView';
import type { TorrentSummary } from '../../types';
import { useTexts } from '../../state/texts';
import { TorrentRow, type RowHandlers } from './TorrentRow';
import { TorrentContextMenu, type ContextMenuState } from './TorrentContextMenu';
import { MoveDialog } from './MoveDialog';

/** How a row was clicked: Ctrl/Cmd toggles it, Shift selects the range to it. */
export interface ClickMods {
  toggle: boolean;
  range: boolean;
}

export interface TorrentTableProps {
  /** The rows to show, already searched, filtered and sorted. */
  torrents: TorrentSummary[];
  /** The search text, for the empty result's wording ('' when not searching). */
  query?: string;
  selectedIds: ReadonlySet<number>;
  /** The row the keyboard is on. */
  focusId: number | null;
  sort: SortSpec;
  onSort: (key: SortKey) => void;
  canOpenFolder: boolean;
  canPlay: boolean;
  onRowClick: (id: number, mods: ClickMods) => void;
  /** Makes a row the selection unless it is already part of it (right-click). */
  onSelectOnly: (id: number) => void;
  /** Up/Down (extend with Shift). */
  onMove: (delta: number, extend: boolean) => void;
  /** Enter on the focused row. */
  onOpenFocused: () => void;
  /** Delete key: confirm deleting the selection. */
  onDeleteSelection: () => void;
  onPause: (id: number) => void;
  onResume: (id: number) => void;
  onPauseAll: () => void;
  onResumeAll: () => void;
  onOpenFolder: (path: string) => void;
  onRequestDelete: (t: TorrentSummary) => void;
  onRequestPlay: (t: TorrentSummary) => void;
  onAddTorrent: () => void;
  onOpenSettings: () => void;
  /** Shows the outcome of a per-torrent control (recheck, move, magnet link...). */
  onNotice?: (text: string) => void;
}

/** Lists longer than this render only the rows in view (plus a margin). */
export const VIRTUALIZE_FROM = 60;
const OVERSCAN = 12;
const DEFAULT_ROW_HEIGHT = 55;
const DEFAULT_VIEWPORT = 800;
const COLUMN_COUNT = 11;

const COLUMNS: readonly { cls: string; label: TextKey | null; sort: SortKey | null }[] = [
  { cls: 'col-status-icon', label: null, sort: null },
  { cls: 'col-name', label: 'name', sort: 'name' },
  { cls: 'col-size', label: 'size', sort: 'size' },
  { cls: 'col-status', label: 'status', sort: 'status' },
  { cls: 'col-progress', label: 'progress', sort: 'progress' },
  { cls: 'col-down', label: 'downSpeed', sort: 'down' },
  { cls: 'col-up', label: 'upSpeed', sort: 'up' },
  { cls: 'col-eta', label: 'eta', sort: 'eta' },
  { cls: 'col-peers', label: 'peers', sort: 'peers' },
  { cls: 'col-ratio', label: 'ratio', sort: 'ratio' },
  { cls: 'col-actions', label: 'actions', sort: null },
];

export function TorrentTable(props: TorrentTableProps) {
  const { torrents, selectedIds, focusId, sort } = props;
  const texts = useTexts();
  const [menu, setMenu] = useState<ContextMenuState | null>(null);
  const [moveTarget, setMoveTarget] = useState<TorrentSummary | null>(null);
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
      onClick: (e: MouseEvent, id: number) =>
        latest.current.onRowClick(id, { toggle: e.ctrlKey || e.metaKey, range: e.shiftKey }),
      onPause: (id) => latest.current.onPause(id),
      onResume: (id) => latest.current.onResume(id),
      onOpenFolder: (p) => latest.current.onOpenFolder(p),
      onRequestDelete: (t) => latest.current.onRequestDelete(t),
      onRequestPlay: (t) => latest.current.onRequestPlay(t),
      onContextMenu: (e: MouseEvent, t: TorrentSummary) => {
        e.preventDefault();
        e.stopPropagation();
        if (!latest.current.selectedIds.has(t.id)) latest.current.onSelectOnly(t.id);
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

  // Keep the keyboard's row in view. Runs on keyboard moves and clicks, not on stats events.
  const rowHeightRef = useRef(rowHeight);
  rowHeightRef.current = rowHeight;
  useEffect(() => {
    const el = containerRef.current;
    if (focusId === null || !el) return;
    const tr = el.querySelector<HTMLElement>(`tr.torrent-row[data-id="${focusId}"]`);
    if (tr) {
      tr.scrollIntoView?.({ block: 'nearest' });
      return;
    }
    const index = latest.current.torrents.findIndex((t) => t.id === focusId);
    if (index >= 0) el.scrollTop = Math.max(0, index * rowHeightRef.current - el.clientHeight / 2);
  }, [focusId]);

  // While the list scrolls, the pulsing status dots hold still: repainting dozens of animated dots
  // in every scrolled frame costs more than the rows themselves. A class on the element, not
  // state, so that scrolling re-renders nothing for it.
  const scrollIdle = useRef<ReturnType<typeof setTimeout> | null>(null);
  const onScroll = useCallback((e: UIEvent<HTMLDivElement>) => {
    const el = e.currentTarget;
    setScrollTop(el.scrollTop);
    el.classList.add('scrolling');
    if (scrollIdle.current) clearTimeout(scrollIdle.current);
    scrollIdle.current = setTimeout(() => el.classList.remove('scrolling'), 200);
  }, []);
  useEffect(
    () => () => {
      if (scrollIdle.current) clearTimeout(scrollIdle.current);
    },
    [],
  );

  const onKeyDown = useCallback((e: KeyboardEvent) => {
    if (e.target !== e.currentTarget || e.altKey) return;
    const p = latest.current;
    switch (e.key) {
      case 'ArrowDown':
      case 'ArrowUp':
        e.preventDefault();
        p.onMove(e.key === 'ArrowDown' ? 1 : -1, e.shiftKey);
        break;
      case 'Enter':
        e.preventDefault();
        p.onOpenFocused();
        break;
      case 'Delete':
        e.preventDefault();
        p.onDeleteSelection();
        break;
    }
  }, []);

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
      onNotice={props.onNotice}
      onRequestMove={setMoveTarget}
    />
  );
  const moveElement = moveTarget && (
    <MoveDialog torrent={moveTarget} onClose={() => setMoveTarget(null)} onNotice={(text) => props.onNotice?.(text)} />
  );

  if (torrents.length === 0 && props.query) {
    return (
      <div className="table-container" ref={containerRef} onContextMenu={onAreaContextMenu}>
        <div className="empty-state no-matches">
          <SearchX size={44} className="empty-state-icon" />
          <div className="empty-state-title">
            {texts.noMatches} “{props.query}”
          </div>
          <div className="empty-state-hint">{texts.noMatchesHint}</div>
        </div>
        {menuElement}
      </div>
    );
  }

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
      onScroll={virtual ? onScroll : undefined}
      tabIndex={0}
      role="grid"
      aria-multiselectable="true"
      onKeyDown={onKeyDown}
    >
      <table className="torrent-table">
        <thead>
          <tr>
            {COLUMNS.map((c) => {
              const label = c.label ? texts[c.label] : null;
              if (!c.sort) return <th key={c.cls} className={c.cls}>{label}</th>;
              const key = c.sort;
              const active = sort.key === key;
              return (
                <th
                  key={c.cls}
                  className={active ? `${c.cls} sortable sorted` : `${c.cls} sortable`}
                  aria-sort={active ? (sort.desc ? 'descending' : 'ascending') : 'none'}
                  data-sort={key}
                >
                  <button type="button" className="th-sort" onClick={() => props.onSort(key)}>
                    <span>{label}</span>
                    {active && (sort.desc ? <ArrowDown size={11} /> : <ArrowUp size={11} />)}
                  </button>
                </th>
              );
            })}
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
              selected={selectedIds.has(t.id)}
              focused={t.id === focusId}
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
      {moveElement}
    </div>
  );
}
