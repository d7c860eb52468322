import { useState } from 'react';
import type { Texts } from '../../i18n/texts';
import type { FileInfoItem, TorrentId } from '../../types';
import { FILE_PRIORITIES, priorityLabel, setPriority, type FilePriority } from '../../state/torrentControls';
import { filePriority } from '../../state/folderPriority';

export interface FilePrioritySelectProps {
  t: Texts;
  torrentId: TorrentId;
  file: FileInfoItem;
  /** Called with the core's text when the change is refused. */
  onError?: (text: string) => void;
}

/** Skip / low / normal / high for one file; "skip" leaves the file out, as the file editor does. */
export function FilePrioritySelect({ t, torrentId, file, onError }: FilePrioritySelectProps) {
  const current = filePriority(file);
  const [pending, setPending] = useState<FilePriority | null>(null);
  const change = (p: FilePriority) => {
    setPending(p);
    setPriority(torrentId, file.id, p)
      .catch((e) => onError?.(e instanceof Error ? e.message : String(e)))
      .finally(() => setPending(null));
  };
  return (
    <select
      className="form-select file-priority-select"
      aria-label={`${t.priority}: ${file.filename}`}
      value={pending ?? current}
      disabled={pending !== null}
      onChange={(e) => change(e.target.value as FilePriority)}
    >
      {FILE_PRIORITIES.map((p) => (
        <option key={p} value={p}>
          {priorityLabel(t, p)}
        </option>
      ))}
    </select>
  );
}
