// A folder's priority in the files tab: the one all its files share, or none ("Mixed"), and the
// change that gives every file under it one priority.
import { setFilePriorities, type FilePriority } from '../bridge/api';
import type { FileInfoItem, TorrentId } from '../types';
import { FILE_PRIORITIES } from './torrentControls';
import { MIXED, NO_FILES, folderValues, type FileTreeModel, type TreeFolder } from './fileTree';

/** A file's priority as the files tab shows it (records without one: wanted is normal). */
export function filePriority(file: Pick<FileInfoItem, 'priority' | 'included'>): FilePriority {
  return file.priority ?? (file.included ? 'normal' : 'skip');
}

/** Each folder's shared priority by `TreeFolder.index`, null where its files differ. */
export function folderPriorities(
  model: FileTreeModel,
  fileById: (id: number) => Pick<FileInfoItem, 'priority' | 'included'> | undefined,
): (FilePriority | null)[] {
  const codes = folderValues(model, (id) => {
    const f = fileById(id);
    return f ? FILE_PRIORITIES.indexOf(filePriority(f)) : MIXED;
  });
  return Array.from(codes, (c) => (c === MIXED || c === NO_FILES ? null : FILE_PRIORITIES[c]));
}

/** Every file under the folder gets `p`, in one request. */
export const setFolderPriority = (id: TorrentId, folder: TreeFolder, p: FilePriority) =>
  setFilePriorities(
    id,
    folder.fileIds.map((fileId): [number, FilePriority] => [fileId, p]),
  );
