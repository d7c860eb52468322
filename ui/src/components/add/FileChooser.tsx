import { useMemo } from 'react';
import { Square, SquareCheck, TriangleAlert } from 'lucide-react';
import { formatBytes } from '../../lib/format';
import { buildFileTree, folderCounts, idLookup, toggleFolder, type TreeFolder } from '../../state/fileTree';
import { FileTree, type FileTreeColumn } from '../common/FileTree';
import type { Texts } from '../../i18n/texts';
import type { FileInfoItem } from '../../types';
import { selectAllIds, toggleId } from './selection';
import './FileChooser.css';

interface FileChooserProps {
  t: Texts;
  files: readonly FileInfoItem[];
  /** Selected ids in the order they were chosen. */
  selected: readonly number[];
  /** Size of all files (the preview's `total_size`, or the sum of the lengths). */
  totalSize: number;
  /** Takes each change as an update of the previous selection (a state setter fits). */
  onSelectedChange: (update: (previous: number[]) => number[]) => void;
  /** Height limit of the scrolling list in pixels. */
  listMaxHeight: number;
  /** Shows the files without boxes to change (a torrent already in the list). */
  readOnly?: boolean;
  /** Free bytes in the target folder, shown next to the selected size; null while unknown. */
  freeBytes?: number | null;
  /** Extra tree columns between the name and the size (such as a priority per file and folder). */
  columns?: readonly FileTreeColumn<FileInfoItem>[];
}

/** The file tree with check boxes and its totals, shared by the add dialog and the edit-files dialog. */
export function FileChooser({
  t,
  files,
  selected,
  totalSize,
  onSelectedChange,
  listMaxHeight,
  readOnly = false,
  freeBytes = null,
  columns,
}: FileChooserProps) {
  const onToggle = (id: number) => onSelectedChange((s) => toggleId(s, id));
  const onSelectAll = () => onSelectedChange((s) => selectAllIds(s, files.map((f) => f.id)));
  const onDeselectAll = () => onSelectedChange(() => []);
  const onToggleFolder = (folder: TreeFolder) => onSelectedChange((s) => toggleFolder(s, folder));
  const model = useMemo(() => buildFileTree(files), [files]);
  // A new file list (another torrent) starts with its own folders opened.
  const treeKey = `${files.length}:${files[0]?.filename ?? ''}`;
  const chosen = useMemo(() => idLookup(selected), [selected]);
  // One pass over the files per selection change, none when a folder opens or closes.
  const counts = useMemo(() => folderCounts(model, chosen), [model, chosen]);
  const count = counts.total.selected;
  const size = counts.total.bytes;
  const none = count === 0;
  const short = freeBytes !== null && size > freeBytes;

  return (
    <div className="file-chooser">
      <div className="file-chooser-head">
        <span className="form-label">{t.selectFiles}</span>
        {!readOnly && (
        <div className="file-chooser-actions">
          <button
            type="button"
            className="btn-secondary btn-tiny"
            onClick={onSelectAll}
            disabled={count === files.length}
          >
            <SquareCheck size={11} />
            <span className="btn-label">{t.selectAll}</span>
          </button>
          <button type="button" className="btn-secondary btn-tiny" onClick={onDeselectAll} disabled={none}>
            <Square size={11} />
            <span className="btn-label">{t.deselectAll}</span>
          </button>
        </div>
        )}
      </div>

      <FileTree
        key={treeKey}
        model={model}
        selected={chosen}
        counts={counts}
        columns={columns}
        onToggleFile={readOnly ? undefined : onToggle}
        onToggleFolder={readOnly ? undefined : onToggleFolder}
        labels={{ name: t.name, size: t.size, toggleFolder: t.toggleFolder }}
        maxHeight={listMaxHeight}
      />

      <div className="file-chooser-count">
        <span>
          {t.selectedCount}: <strong data-testid="selected-count">{count}</strong> / {files.length}
        </span>
        <span>
          {t.selectedSize}:{' '}
          <strong className={none ? 'size-none' : 'size-some'}>{formatBytes(size)}</strong> /{' '}
          {formatBytes(totalSize)}
          {freeBytes !== null && (
            <>
              {' · '}
              {t.freeSpace}:{' '}
              <strong className={short ? 'size-free short' : 'size-free'} data-testid="free-space">
                {formatBytes(freeBytes)}
              </strong>
            </>
          )}
        </span>
      </div>

      {short && !readOnly && (
        <div className="file-chooser-warning space" role="status">
          <TriangleAlert size={12} />
          <span>{t.notEnoughSpace}</span>
        </div>
      )}

      {none && !readOnly && (
        <div className="file-chooser-warning">
          <TriangleAlert size={12} />
          <span>{t.noFilesSelectedWarning}</span>
        </div>
      )}
    </div>
  );
}
