import { useState } from 'react';
import type { Texts } from '../../i18n/texts';
import type { TorrentId } from '../../types';
import type { TreeFolder } from '../../state/fileTree';
import { FILE_PRIORITIES, priorityLabel, type FilePriority } from '../../state/torrentControls';
import { setFolderPriority } from '../../state/folderPriority';

export interface FolderPrioritySelectProps {
  t: Texts;
  torrentId: TorrentId;
  folder: TreeFolder;
  /** The priority all its files share, or null when they differ. */
  current: FilePriority | null;
  /** Called with the core's text when the change is refused. */
  onError?: (text: string) => void;
}

/** One priority for every file under a folder, in one request; "Mixed" while its files differ. */
export function FolderPrioritySelect({ t, torrentId, folder, current, onError }: FolderPrioritySelectProps) {
  const [pending, setPending] = useState<FilePriority | null>(null);
  const change = (p: FilePriority) => {
    setPending(p);
    setFolderPriority(torrentId, folder, p)
      .catch((e) => onError?.(e instanceof Error ? e.message : String(e)))
      .finally(() => setPending(null));
  };
  return (
    <select
      className="form-select file-priority-select"
      aria-label={`${t.priority}: ${folder.path}`}
      value={pending ?? current ?? 'mixed'}
      disabled={pending !== null}
      onClick={(e) => e.stopPropagation()}
      onChange={(e) => change(e.target.value as FilePriority)}
    >
      {(pending ?? current) === null && (
        <option value="mixed" disabled>
          {t.priorityMixed}
        </option>
      )}
      {FILE_PRIORITIES.map((p) => (
        <option key={p} value={p}>
          {priorityLabel(t, p)}
        </option>
      ))}
    </select>
  );
}
