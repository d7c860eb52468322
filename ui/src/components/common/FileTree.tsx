import { useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { ChevronDown, ChevronRight, File, Film, Folder, FolderOpen } from 'lucide-react';
import { formatBytes, isVideoFile } from '../../lib/format';
import {
  checkState,
  folderCounts,
  initiallyExpanded,
  visibleRows,
  type FileTreeModel,
  type FolderCounts,
  type IdLookup,
  type TreeFile,
  type TreeFileItem,
  type TreeFolder,
} from '../../state/fileTree';
import './FileTree.css';

/** A column between the name and the size (progress, priority, actions, ...). */
export interface FileTreeColumn<F extends TreeFileItem> {
  key: string;
  /** Its CSS grid track, such as '90px'. */
  width: string;
  header?: ReactNode;
  className?: string;
  file: (file: F) => ReactNode;
  folder: (folder: TreeFolder<F>) => ReactNode;
}

export interface FileTreeLabels {
  name: string;
  size: string;
  /** Accessible name of a folder's expand button (the folder's name follows). */
  toggleFolder: string;
}

export interface FileTreeProps<F extends TreeFileItem> {
  model: FileTreeModel<F>;
  /** Ticked files (a stable object: counts are computed again when it changes). */
  selected: IdLookup;
  /** `folderCounts(model, selected)` when the caller has it already. */
  counts?: FolderCounts;
  /** Both absent: the boxes only show the selection. */
  onToggleFile?: (id: number) => void;
  onToggleFolder?: (folder: TreeFolder<F>) => void;
  columns?: readonly FileTreeColumn<F>[];
  labels: FileTreeLabels;
  /** Height limit of the scrolling box in pixels. */
  maxHeight: number;
  /** Shows a head row with the column titles. */
  showHeader?: boolean;
  /** Extra class of a file's row (such as a struck-out look for an unwanted file). */
  fileClassName?: (file: F, ticked: boolean) => string;
}

/** Every row has this height: the rows in view are computed, not measured. */
export const TREE_ROW_HEIGHT = 26;
const OVERSCAN = 10;
const INDENT = 16;

function TriCheck({
  state,
  label,
  disabled,
  onChange,
}: {
  state: 'all' | 'some' | 'none';
  label: string;
  disabled: boolean;
  onChange: () => void;
}) {
  return (
    <input
      type="checkbox"
      className="file-tree-check"
      checked={state === 'all'}
      aria-checked={state === 'some' ? 'mixed' : state === 'all'}
      ref={(el) => {
        if (el) el.indeterminate = state === 'some';
      }}
      aria-label={label}
      disabled={disabled}
      onClick={(e) => e.stopPropagation()}
      onChange={onChange}
    />
  );
}

/**
 * Files as a tree of collapsible folders with tri-state boxes, "ticked/total" counts and folder
 * sizes. Only the rows in view are rendered, so 100,000 files stay responsive. Expansion is kept
 * by folder path: a new model with the same folders (a poll) keeps what the user opened.
 */
export function FileTree<F extends TreeFileItem>({
  model,
  selected,
  counts: given,
  onToggleFile,
  onToggleFolder,
  columns = [],
  labels,
  maxHeight,
  showHeader = false,
  fileClassName,
}: FileTreeProps<F>) {
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => initiallyExpanded(model));
  const rows = useMemo(() => visibleRows(model, expanded), [model, expanded]);
  const own = useMemo(() => (given ? null : folderCounts(model, selected)), [given, model, selected]);
  const counts = given ?? own!;
  const boxRef = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(maxHeight);

  useLayoutEffect(() => {
    const el = boxRef.current;
    if (!el) return;
    const measure = () => {
      if (el.clientHeight > 0) setViewport(el.clientHeight);
    };
    measure();
    const ro = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);

  const readOnly = !onToggleFile && !onToggleFolder;
  const grid = ['minmax(0, 1fr)', ...columns.map((c) => c.width), '84px'].join(' ');
  const first = Math.max(0, Math.floor(scrollTop / TREE_ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(rows.length, Math.ceil((scrollTop + viewport) / TREE_ROW_HEIGHT) + OVERSCAN);

  const toggleExpanded = (key: string) =>
    setExpanded((cur) => {
      const next = new Set(cur);
      if (!next.delete(key)) next.add(key);
      return next;
    });

  const folderRow = (folder: TreeFolder<F>) => {
    const open = expanded.has(folder.key);
    const n = counts.selected[folder.index];
    const total = folder.fileIds.length;
    const state = checkState(n, total);
    return (
      <div
        key={folder.key}
        role="treeitem"
        aria-expanded={open}
        aria-level={folder.depth + 1}
        className={'file-tree-row folder' + (state === 'none' ? ' excluded' : '')}
        style={{ gridTemplateColumns: grid }}
        onClick={() => toggleExpanded(folder.key)}
      >
        <div className="file-tree-name" style={{ paddingLeft: folder.depth * INDENT }} title={folder.path}>
          <button
            type="button"
            className="file-tree-toggle"
            aria-label={`${labels.toggleFolder} ${folder.name}`}
            aria-expanded={open}
            onClick={(e) => {
              e.stopPropagation();
              toggleExpanded(folder.key);
            }}
          >
            {open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
          </button>
          <TriCheck
            state={state}
            label={folder.path}
            disabled={readOnly}
            onChange={() => onToggleFolder?.(folder)}
          />
          {open ? <FolderOpen size={12} className="file-icon folder" /> : <Folder size={12} className="file-icon folder" />}
          <span className="file-tree-text">{folder.name}</span>
          <span className="file-tree-count" data-testid="folder-count">
            {n}/{total}
          </span>
        </div>
        {columns.map((c) => (
          <div key={c.key} className={'file-tree-cell ' + (c.className ?? '')}>
            {c.folder(folder)}
          </div>
        ))}
        <div className="file-tree-cell file-tree-size mono-cell">{formatBytes(folder.size)}</div>
      </div>
    );
  };

  const fileRow = (node: TreeFile<F>) => {
    const f = node.file;
    const on = selected.has(f.id);
    const video = isVideoFile(f.filename);
    const extra = fileClassName ? ' ' + fileClassName(f, on) : '';
    return (
      <div
        key={node.key}
        role="treeitem"
        aria-level={node.depth + 1}
        aria-selected={on}
        className={'file-tree-row file' + (on ? '' : ' excluded') + extra}
        style={{ gridTemplateColumns: grid }}
        onClick={readOnly ? undefined : () => onToggleFile?.(f.id)}
      >
        <div className="file-tree-name" style={{ paddingLeft: node.depth * INDENT }} title={f.filename}>
          <span className="file-tree-toggle-space" />
          <TriCheck state={on ? 'all' : 'none'} label={f.filename} disabled={readOnly} onChange={() => onToggleFile?.(f.id)} />
          {video ? <Film size={12} className="file-icon video" /> : <File size={12} className="file-icon" />}
          <span className="file-tree-text">{node.name}</span>
        </div>
        {columns.map((c) => (
          <div key={c.key} className={'file-tree-cell ' + (c.className ?? '')}>
            {c.file(f)}
          </div>
        ))}
        <div className="file-tree-cell file-tree-size mono-cell">{formatBytes(f.length)}</div>
      </div>
    );
  };

  return (
    <div className="file-tree">
      {showHeader && (
        <div className="file-tree-row file-tree-head" style={{ gridTemplateColumns: grid }}>
          <div className="file-tree-name">{labels.name}</div>
          {columns.map((c) => (
            <div key={c.key} className={'file-tree-cell ' + (c.className ?? '')}>
              {c.header}
            </div>
          ))}
          <div className="file-tree-cell file-tree-size">{labels.size}</div>
        </div>
      )}
      <div
        ref={boxRef}
        className="file-tree-body"
        role="tree"
        style={{ maxHeight }}
        onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
      >
        <div style={{ height: rows.length * TREE_ROW_HEIGHT, position: 'relative' }}>
          <div style={{ transform: `translateY(${first * TREE_ROW_HEIGHT}px)` }}>
            {rows.slice(first, last).map((r) => (r.kind === 'folder' ? folderRow(r) : fileRow(r)))}
          </div>
        </div>
      </div>
    </div>
  );
}
