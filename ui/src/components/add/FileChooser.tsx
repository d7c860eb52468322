import { File, Film, Square, SquareCheck, TriangleAlert } from 'lucide-react';
import { formatBytes, isVideoFile } from '../../lib/format';
import type { Texts } from '../../i18n/texts';
import type { FileInfoItem } from '../../types';
import { selectAllIds, selectedBytes, toggleId } from './selection';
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
}

/** The file list with check boxes, shared by the add dialog and the edit-files dialog. */
export function FileChooser({
  t,
  files,
  selected,
  totalSize,
  onSelectedChange,
  listMaxHeight,
}: FileChooserProps) {
  const onToggle = (id: number) => onSelectedChange((s) => toggleId(s, id));
  const onSelectAll = () => onSelectedChange((s) => selectAllIds(s, files.map((f) => f.id)));
  const onDeselectAll = () => onSelectedChange(() => []);
  const chosen = new Set(selected);
  const count = files.filter((f) => chosen.has(f.id)).length;
  const size = selectedBytes(files, selected);
  const none = count === 0;

  return (
    <div className="file-chooser">
      <div className="file-chooser-head">
        <span className="form-label">{t.selectFiles}</span>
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
      </div>

      <div className="file-chooser-list" style={{ maxHeight: listMaxHeight }}>
        <table className="torrent-table file-chooser-table">
          <tbody>
            {files.map((f) => {
              const on = chosen.has(f.id);
              const video = isVideoFile(f.filename);
              return (
                <tr
                  key={f.id}
                  className={on ? 'file-choice-row' : 'file-choice-row excluded'}
                  onClick={() => onToggle(f.id)}
                >
                  <td className="file-choice-check">
                    <input
                      type="checkbox"
                      checked={on}
                      aria-label={f.filename}
                      onClick={(e) => e.stopPropagation()}
                      onChange={() => onToggle(f.id)}
                    />
                  </td>
                  <td className="file-choice-name" title={f.filename}>
                    {video ? (
                      <Film size={12} className="file-icon video" />
                    ) : (
                      <File size={12} className="file-icon" />
                    )}
                    <span className="file-choice-text">{f.filename}</span>
                  </td>
                  <td className="mono-cell file-choice-size">{formatBytes(f.length)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>

      <div className="file-chooser-count">
        <span>
          {t.selectedCount}: <strong data-testid="selected-count">{count}</strong> / {files.length}
        </span>
        <span>
          {t.selectedSize}:{' '}
          <strong className={none ? 'size-none' : 'size-some'}>{formatBytes(size)}</strong> /{' '}
          {formatBytes(totalSize)}
        </span>
      </div>

      {none && (
        <div className="file-chooser-warning">
          <TriangleAlert size={12} />
          <span>{t.noFilesSelectedWarning}</span>
        </div>
      )}
    </div>
  );
}
