import { describe, expect, it } from 'vitest';
import {
  buildFileTree,
  checkState,
  folderCounts,
  folderSums,
  idLookup,
  initiallyExpanded,
  toggleFolder,
  visibleRows,
  type FileTreeModel,
  type TreeFolder,
} from './fileTree';

const files = (...names: string[]) => names.map((filename, id) => ({ id, filename, length: 10 * (id + 1) }));

/** The fully expanded tree as indented lines: "name/ size [ids]" for folders, "name #id" for files. */
function outline(model: FileTreeModel): string[] {
  const all = new Set(model.folders.map((f) => f.key));
  return visibleRows(model, all).map((r) =>
    r.kind === 'folder'
      ? `${'  '.repeat(r.depth)}${r.name}/ ${r.size} [${r.fileIds.join(',')}]`
      : `${'  '.repeat(r.depth)}${r.name} #${r.file.id}`,
  );
}

describe('buildFileTree', () => {
  it.each([
    {
      case: 'nested folders, folders before files, torrent order kept',
      names: ['Show\\S1\\e1.mkv', 'Show\\notes.txt', 'Show\\S1\\e2.mkv', 'Show\\S2\\e1.mkv'],
      want: ['Show/ 100 [0,2,3,1]', '  S1/ 40 [0,2]', '    e1.mkv #0', '    e2.mkv #2', '  S2/ 40 [3]', '    e1.mkv #3', '  notes.txt #1'],
    },
    {
      case: 'the same name in two folders stays two rows',
      names: ['A\\x.txt', 'B\\x.txt'],
      want: ['A/ 10 [0]', '  x.txt #0', 'B/ 20 [1]', '  x.txt #1'],
    },
    {
      case: 'root files next to a folder',
      names: ['readme.txt', 'Data\\a.bin', 'cover.jpg'],
      want: ['Data/ 20 [1]', '  a.bin #1', 'readme.txt #0', 'cover.jpg #2'],
    },
    {
      case: 'a file named like a folder is a separate row',
      names: ['Extras', 'Extras\\Making of.mp4'],
      want: ['Extras/ 20 [1]', '  Making of.mp4 #1', 'Extras #0'],
    },
    {
      case: 'doubled and trailing separators are skipped',
      names: ['A\\\\b.txt', '\\c.txt'],
      want: ['A/ 10 [0]', '  b.txt #0', 'c.txt #1'],
    },
    { case: 'a single file', names: ['movie.mkv'], want: ['movie.mkv #0'] },
    {
      case: 'a folder listed again after another one',
      names: ['A\\x', 'A\\y', 'B\\x', 'A\\z', 'AB\\w'],
      want: ['A/ 70 [0,1,3]', '  x #0', '  y #1', '  z #3', 'B/ 30 [2]', '  x #2', 'AB/ 50 [4]', '  w #4'],
    },
  ])('$case', ({ names, want }) => {
    expect(outline(buildFileTree(files(...names)))).toEqual(want);
  });

  it('lists parents before children and indexes folders by position', () => {
    const model = buildFileTree(files('A\\B\\C\\x', 'A\\y', 'D\\z'));
    expect(model.folders.map((f) => f.path)).toEqual(['A', 'A\\B', 'A\\B\\C', 'D']);
    expect(model.folders.map((f) => f.index)).toEqual([0, 1, 2, 3]);
  });
});

describe('visibleRows and initiallyExpanded', () => {
  it('shows only what is under expanded folders', () => {
    const model = buildFileTree(files('A\\B\\x', 'A\\y', 'z'));
    const names = (open: string[]) => visibleRows(model, new Set(open)).map((r) => r.name);
    expect(names([])).toEqual(['A', 'z']);
    expect(names(['d:A'])).toEqual(['A', 'B', 'y', 'z']);
    // An expanded folder under a collapsed one stays hidden.
    expect(names(['d:A\\B'])).toEqual(['A', 'z']);
  });

  it('opens small trees fully and only the lone top folders of large ones', () => {
    expect([...initiallyExpanded(buildFileTree(files('A\\B\\x', 'A\\C\\y')))]).toEqual(['d:A', 'd:A\\B', 'd:A\\C']);
    const big = Array.from({ length: 500 }, (_, i) => `Pack\\Inner\\${i % 2 ? 'odd' : 'even'}\\${i}.bin`);
    expect([...initiallyExpanded(buildFileTree(files(...big)))]).toEqual(['d:Pack', 'd:Pack\\Inner']);
  });
});

describe('selection by folder', () => {
  const model = buildFileTree(files('A\\B\\x', 'A\\B\\y', 'A\\z', 'w'));
  const folder = (path: string) => model.folders.find((f) => f.path === path) as TreeFolder;

  it.each([
    { case: 'small ids', ids: [3, 1], asked: [1, 2, 3, 4, -1], want: [true, false, true, false, false] },
    { case: 'an id far beyond any file', ids: [2 ** 30, 0], asked: [2 ** 30, 0, 1], want: [true, true, false] },
    { case: 'a negative id', ids: [-5], asked: [-5, 0], want: [true, false] },
    { case: 'nothing', ids: [], asked: [0], want: [false] },
  ])('idLookup: $case', ({ ids, asked, want }) => {
    const lookup = idLookup(ids);
    expect(asked.map((id) => lookup.has(id))).toEqual(want);
  });

  it.each([
    { selected: [], want: { A: [0, 0], 'A\\B': [0, 0] } },
    { selected: [0], want: { A: [1, 10], 'A\\B': [1, 10] } },
    { selected: [0, 1, 3], want: { A: [2, 30], 'A\\B': [2, 30] } },
    { selected: [0, 1, 2, 3], want: { A: [3, 60], 'A\\B': [2, 30] } },
  ])('counts files and bytes under each folder for $selected', ({ selected, want }) => {
    const c = folderCounts(model, idLookup(selected));
    for (const [path, [n, bytes]] of Object.entries(want)) {
      expect([c.selected[folder(path).index], c.selectedBytes[folder(path).index]]).toEqual([n, bytes]);
    }
  });

  it('sums a per-file value for every folder', () => {
    const sums = folderSums(model, (id) => id * 100);
    expect([sums[folder('A').index], sums[folder('A\\B').index]]).toEqual([300, 100]);
  });

  it.each([
    [0, 3, 'none'],
    [1, 3, 'some'],
    [3, 3, 'all'],
    [0, 0, 'none'],
  ] as const)('checkState(%i of %i) is %s', (n, total, want) => {
    expect(checkState(n, total)).toBe(want);
  });

  it.each([
    { case: 'none ticked: all join, in tree order', from: [3], path: 'A', want: [3, 0, 1, 2] },
    { case: 'some ticked: the missing ones join after', from: [1], path: 'A', want: [1, 0, 2] },
    { case: 'all ticked: all leave, the rest stays', from: [2, 3, 0, 1], path: 'A', want: [3] },
    { case: 'a sub-folder only touches its own files', from: [2], path: 'A\\B', want: [2, 0, 1] },
  ])('toggleFolder: $case', ({ from, path, want }) => {
    expect(toggleFolder(from, folder(path))).toEqual(want);
  });
});
