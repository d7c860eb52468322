import {
  startTransition,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
  type UIEvent,
} from 'react';
import { ArrowDown, ArrowUp, Inbox, Plus, SearchX } from 'lucide-react';
import type { TextKey } from '../../i18n/texts';
import type { SortKey, SortSpec } from '../../state/listView';
import type { TorrentSummary } from '../../types';
import { useTexts } from '../../state/texts';
import { TorrentRow, type RowHandlers } from './TorrentRow';
import { TorrentContextMenu, type ContextMenuState } from './TorrentContextMenu';
import { BLOCK_ROWS, blocksInView, type BlockRange } from './rowBlocks';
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
  /** Given while queueing is on (context-menu items). */
  onQueueTop?: (id: number) => void;
  onQueueBottom?: (id: number) => void;
  /** Shows the outcome of a per-torrent control (recheck, move, magnet link...). */
  onNotice?: (text: string) => void;
}

/** Lists longer than this render only the blocks of rows near the view. */
export const VIRTUALIZE_FROM = 60;
/** Pixels drawn beyond each edge of the view, so that a block is ready before it scrolls in. */
const OVERSCAN_PX = 700;
const DEFAULT_ROW_HEIGHT = 55;
const DEFAULT_VIEWPORT = 800;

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
  const bodyRef = useRef<HTMLDivElement>(null);
  // The view, kept in refs: scrolling changes state only when another block comes into reach.
  const scrollTopRef = useRef(0);
  const viewportRef = useRef(DEFAULT_VIEWPORT);
  const [rowHeight, setRowHeight] = useState(DEFAULT_ROW_HEIGHT);
  const rowHeightRef = useRef(rowHeight);
  rowHeightRef.current = rowHeight;
  const [range, setRange] = useState<BlockRange>({ first: 0, end: 1 });
  const rangeRef = useRef(range);
  const countRef = useRef(torrents.length);
  countRef.current = torrents.length;
  // State changes only when another block comes into reach (a set state that changes nothing
  // still renders the table). The new block renders as a transition, in slices between frames:
  // the overscan has it ready before it scrolls into view.
  const updateRange = useCallback(() => {
    const next = blocksInView(scrollTopRef.current, viewportRef.current, rowHeightRef.current, countRef.current, OVERSCAN_PX);
    const cur = rangeRef.current;
    if (cur.first === next.first && cur.end === next.end) return;
    rangeRef.current = next;
    startTransition(() => setRange(next));
  }, []);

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

  // Track the viewport and the real row height (it changes with the narrow-window steps and when
  // the fonts arrive). Layout is read here, on resizes, never while scrolling.
  useLayoutEffect(() => {
    const el = containerRef.current;
    if (!el || !virtual) return;
    const measure = () => {
      scrollTopRef.current = el.scrollTop;
      if (el.clientHeight > 0) viewportRef.current = el.clientHeight;
      const row = bodyRef.current?.querySelector<HTMLElement>('tr.torrent-row');
      // Fractional: blocks are placed at multiples of it, so rounding would add up.
      const h = row?.getBoundingClientRect().height ?? 0;
      if (h > 0 && h !== rowHeightRef.current) {
        rowHeightRef.current = h;
        setRowHeight(h);
      }
      updateRange();
    };
    measure();
    const ro = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    window.addEventListener('resize', measure);
    let live = true;
    document.fonts?.ready.then(() => live && measure());
    return () => {
      live = false;
      ro?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [virtual, updateRange]);

  // A list that grows or shrinks may need other blocks at the same scroll position.
  useLayoutEffect(() => {
    if (virtual) updateRange();
  }, [virtual, torrents.length, updateRange]);

  // Keep the keyboard's row in view. Runs on keyboard moves and clicks, not on stats events.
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
    scrollTopRef.current = el.scrollTop;
    updateRange();
    if (scrollIdle.current) clearTimeout(scrollIdle.current);
    else el.classList.add('scrolling');
    scrollIdle.current = setTimeout(() => {
      scrollIdle.current = null;
      el.classList.remove('scrolling');
    }, 200);
  }, [updateRange]);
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
      onQueueTop={props.onQueueTop}
      onQueueBottom={props.onQueueBottom}
      onNotice={props.onNotice}
      onRequestMove={setMoveTarget}
    />
  );
  const moveElement = moveTarget && (
    <MoveDialog torrent={moveTarget} onClose={() => setMoveTarget(null)} onNotice={(text) => props.onNotice?.(text)} />
  );

  const renderRows = (rows: TorrentSummary[]) =>
    rows.map((t) => (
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
    ));
  let blocks: ReactNode;
  if (!virtual) {
    blocks = (
      <table className="torrent-table list-block">
        <tbody>{renderRows(torrents)}</tbody>
      </table>
    );
  } else {
    const out: ReactNode[] = [];
    const end = Math.min(range.end, Math.ceil(torrents.length / BLOCK_ROWS));
    for (let b = Math.min(range.first, Math.max(0, end - 1)); b < end; b++) {
      // Keyed by block number: a block keeps its table while the view stays near it.
      out.push(
        <table key={b} className="torrent-table list-block" style={{ top: b * BLOCK_ROWS * rowHeight }}>
          <tbody>{renderRows(torrents.slice(b * BLOCK_ROWS, (b + 1) * BLOCK_ROWS))}</tbody>
        </table>,
      );
    }
    blocks = out;
  }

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
      <table className="torrent-table list-head">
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
      </table>
      <div
        className={virtual ? 'list-body virtual' : 'list-body'}
        ref={bodyRef}
        style={virtual ? { height: torrents.length * rowHeight } : undefined}
      >
        {blocks}
      </div>
      {menuElement}
      {moveElement}
    </div>
  );
}
