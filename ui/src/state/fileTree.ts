// A torrent's flat file names ("Season 1\\E01.mkv") as a tree of folders, built in the page.
// The records keep the flat form; everything here is pure and linear in the number of files, so
// that 100,000 files build and count in a few milliseconds.

/** What the tree needs of a file record (`FileInfoItem` fits). */
export interface TreeFileItem {
  id: number;
  filename: string;
  length: number;
}

export interface TreeFile<F extends TreeFileItem = TreeFileItem> {
  kind: 'file';
  /** Unique among all rows: files are keyed by id, so a file named like a folder never clashes. */
  key: string;
  name: string;
  depth: number;
  file: F;
}

export interface TreeFolder<F extends TreeFileItem = TreeFileItem> {
  kind: 'folder';
  key: string;
  name: string;
  /** Components joined by '\\', from the top. */
  path: string;
  depth: number;
  /** Position in `FileTreeModel.folders` (parents before children). */
  index: number;
  folders: TreeFolder<F>[];
  files: TreeFile<F>[];
  /** Every file id under this folder, in tree order. */
  fileIds: number[];
  /** Bytes of every file under this folder. */
  size: number;
}

export type TreeRow<F extends TreeFileItem = TreeFileItem> = TreeFolder<F> | TreeFile<F>;

export interface FileTreeModel<F extends TreeFileItem = TreeFileItem> {
  /** The unnamed top (depth -1); never shown as a row. */
  root: TreeFolder<F>;
  /** Every folder, parents before their children. */
  folders: TreeFolder<F>[];
  fileCount: number;
}

const SEP = '\\';

function newFolder<F extends TreeFileItem>(name: string, path: string, depth: number, index: number): TreeFolder<F> {
  return { kind: 'folder', key: `d:${path}`, name, path, depth, index, folders: [], files: [], fileIds: [], size: 0 };
}

/**
 * Builds the tree. Empty components (a doubled or trailing separator) are skipped. Within a folder,
 * sub-folders come first, then files, each in the order the torrent lists them.
 */
export function buildFileTree<F extends TreeFileItem>(files: readonly F[]): FileTreeModel<F> {
  const root = newFolder<F>('', '', -1, -1);
  const folders: TreeFolder<F>[] = [];
  const byPath = new Map<string, TreeFolder<F>>();
  // Torrents list a folder's files together: a file in the same folder as the one before it
  // skips the walk from the top.
  let lastDir: string | null = null;
  let lastParent = root;
  for (const file of files) {
    const cut = file.filename.lastIndexOf(SEP);
    if (cut > 0 && cut < file.filename.length - 1 && lastDir !== null && file.filename.startsWith(lastDir) && lastDir.length === cut) {
      lastParent.files.push({ kind: 'file', key: `f:${file.id}`, name: file.filename.slice(cut + 1), depth: lastParent.depth + 1, file });
      continue;
    }
    const parts = file.filename.split(SEP).filter((p) => p !== '');
    if (parts.length === 0) parts.push(file.filename);
    let parent = root;
    let path = '';
    for (let i = 0; i < parts.length - 1; i++) {
      path = i === 0 ? parts[0] : path + SEP + parts[i];
      let folder = byPath.get(path);
      if (!folder) {
        folder = newFolder<F>(parts[i], path, i, -1);
        byPath.set(path, folder);
        parent.folders.push(folder);
      }
      parent = folder;
    }
    parent.files.push({ kind: 'file', key: `f:${file.id}`, name: parts[parts.length - 1], depth: parts.length - 1, file });
    lastDir = cut > 0 ? file.filename.slice(0, cut) : null;
    lastParent = parent;
  }
  // Pre-order pass: indexes, sizes and the ids under each folder.
  const fill = (folder: TreeFolder<F>) => {
    if (folder !== root) {
      folder.index = folders.length;
      folders.push(folder);
    }
    for (const sub of folder.folders) {
      fill(sub);
      folder.size += sub.size;
      for (const id of sub.fileIds) folder.fileIds.push(id);
    }
    for (const f of folder.files) {
      folder.size += f.file.length;
      folder.fileIds.push(f.file.id);
    }
  };
  fill(root);
  return { root, folders, fileCount: files.length };
}

/** The rows shown with the given folders expanded (by key), in display order. */
export function visibleRows<F extends TreeFileItem>(model: FileTreeModel<F>, expanded: ReadonlySet<string>): TreeRow<F>[] {
  const out: TreeRow<F>[] = [];
  const walk = (folder: TreeFolder<F>) => {
    for (const sub of folder.folders) {
      out.push(sub);
      if (expanded.has(sub.key)) walk(sub);
    }
    for (const f of folder.files) out.push(f);
  };
  walk(model.root);
  return out;
}

/** Small trees open fully; larger ones open the chain of lone folders at the top. */
export const EXPAND_ALL_UP_TO = 200;

export function initiallyExpanded(model: FileTreeModel): Set<string> {
  if (model.fileCount <= EXPAND_ALL_UP_TO) return new Set(model.folders.map((f) => f.key));
  const open = new Set<string>();
  let level = model.root;
  while (level.folders.length === 1 && level.files.length === 0) {
    level = level.folders[0];
    open.add(level.key);
  }
  return open;
}

/** What the tree asks of a selection of file ids (a `Set` fits). */
export interface IdLookup {
  has(id: number): boolean;
}

/** Ids up to this take a byte each in an `idLookup`; a larger one (never a real file's) falls back to a `Set`. */
const MAX_BYTE_ID = 1 << 24;

class ByteLookup implements IdLookup {
  constructor(private readonly bytes: Uint8Array) {}
  has(id: number): boolean {
    return this.bytes[id] === 1;
  }
}

/**
 * The ids as a lookup. File ids are positions (0..count-1), so a byte per id is both smaller and
 * several times faster to fill and to ask than a `Set` of 100,000 numbers.
 */
export function idLookup(ids: readonly number[]): IdLookup {
  let max = -1;
  for (const id of ids) {
    if (!Number.isInteger(id) || id < 0 || id >= MAX_BYTE_ID) return new Set(ids);
    if (id > max) max = id;
  }
  const bytes = new Uint8Array(max + 1);
  for (const id of ids) bytes[id] = 1;
  return new ByteLookup(bytes);
}

export interface FolderCounts {
  /** Selected files under each folder, by `TreeFolder.index`. */
  selected: Int32Array;
  /** Bytes of the selected files under each folder, by `TreeFolder.index`. */
  selectedBytes: Float64Array;
  /** Selected files and their bytes in the whole tree. */
  total: { selected: number; bytes: number };
}

/** Selected files and bytes of every folder in one pass over the tree. */
export function folderCounts(model: FileTreeModel, selected: IdLookup): FolderCounts {
  const n = model.folders.length;
  const counts: FolderCounts = {
    selected: new Int32Array(n),
    selectedBytes: new Float64Array(n),
    total: { selected: 0, bytes: 0 },
  };
  // Children come after their parents in `folders`: walking backwards adds each folder to its
  // parent after the folder itself is complete.
  const parentOf = new Int32Array(n).fill(-1);
  for (const folder of model.folders) for (const sub of folder.folders) parentOf[sub.index] = folder.index;
  for (let i = n - 1; i >= 0; i--) {
    const folder = model.folders[i];
    for (const f of folder.files) {
      if (selected.has(f.file.id)) {
        counts.selected[i] += 1;
        counts.selectedBytes[i] += f.file.length;
      }
    }
    const p = parentOf[i];
    if (p >= 0) {
      counts.selected[p] += counts.selected[i];
      counts.selectedBytes[p] += counts.selectedBytes[i];
    } else {
      counts.total.selected += counts.selected[i];
      counts.total.bytes += counts.selectedBytes[i];
    }
  }
  for (const f of model.root.files) {
    if (selected.has(f.file.id)) {
      counts.total.selected += 1;
      counts.total.bytes += f.file.length;
    }
  }
  return counts;
}

export type CheckState = 'all' | 'some' | 'none';

/** A folder's check box: ticked when all its files are, mixed when some are. */
export function checkState(selectedCount: number, total: number): CheckState {
  if (total > 0 && selectedCount >= total) return 'all';
  return selectedCount > 0 ? 'some' : 'none';
}

/**
 * A click on a folder's box: a fully ticked folder drops all its files from the selection;
 * otherwise its missing files join it (after the ones already chosen, in tree order).
 */
export function toggleFolder(selection: readonly number[], folder: TreeFolder): number[] {
  const have = idLookup(selection);
  const ids = folder.fileIds;
  let missing = 0;
  for (let i = 0; i < ids.length; i++) if (!have.has(ids[i])) missing++;
  // Arrays of the final length filled by index: with 100,000 ids, growing one (push, filter)
  // costs several times more than the work itself.
  if (missing === 0) {
    const drop = idLookup(ids);
    const out = new Array<number>(Math.max(0, selection.length - ids.length));
    let k = 0;
    for (let i = 0; i < selection.length; i++) if (!drop.has(selection[i])) out[k++] = selection[i];
    out.length = k;
    return out;
  }
  const out = new Array<number>(selection.length + missing);
  let k = 0;
  for (let i = 0; i < selection.length; i++) out[k++] = selection[i];
  for (let i = 0; i < ids.length; i++) if (!have.has(ids[i])) out[k++] = ids[i];
  return out;
}

/** A per-file number (downloaded bytes, ...) summed for every folder, by `TreeFolder.index`. */
export function folderSums(model: FileTreeModel, value: (fileId: number) => number): Float64Array {
  const n = model.folders.length;
  const sums = new Float64Array(n);
  const parentOf = new Int32Array(n).fill(-1);
  for (const folder of model.folders) for (const sub of folder.folders) parentOf[sub.index] = folder.index;
  for (let i = n - 1; i >= 0; i--) {
    for (const f of model.folders[i].files) sums[i] += value(f.file.id);
    if (parentOf[i] >= 0) sums[parentOf[i]] += sums[i];
  }
  return sums;
}

/** `folderValues` of a folder whose files do not all share one value. */
export const MIXED = -1;
/** `folderValues` of a folder without files. */
export const NO_FILES = -2;

/**
 * The value (a small non-negative code, such as a priority's position) that every file under a
 * folder shares, by `TreeFolder.index`; `MIXED` when they differ. One pass over the files.
 */
export function folderValues(model: FileTreeModel, value: (fileId: number) => number): Int32Array {
  const n = model.folders.length;
  const out = new Int32Array(n).fill(NO_FILES);
  const parentOf = new Int32Array(n).fill(-1);
  for (const folder of model.folders) for (const sub of folder.folders) parentOf[sub.index] = folder.index;
  const merge = (a: number, b: number) => (a === NO_FILES ? b : b === NO_FILES || a === b ? a : MIXED);
  for (let i = n - 1; i >= 0; i--) {
    let v = out[i];
    for (const f of model.folders[i].files) {
      if (v === MIXED) break;
      v = merge(v, value(f.file.id));
    }
    out[i] = v;
    if (parentOf[i] >= 0) out[parentOf[i]] = merge(out[parentOf[i]], v);
  }
  return out;
}
