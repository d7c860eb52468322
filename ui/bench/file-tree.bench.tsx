// The file tree with 100,000 files (10 folders of 10,000 under one top folder), as the add
// dialog shows it: building the tree, mounting the chooser, opening and closing a folder of
// 10,000 files, and ticking or unticking a whole folder. Run with `npm run bench`.
import { bench, describe } from 'vitest';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { useState } from 'react';
import { FileChooser } from '../src/components/add/FileChooser';
import { getTexts } from '../src/i18n/texts';
import { buildFileTree } from '../src/state/fileTree';
import type { FileInfoItem } from '../src/types';

const FOLDERS = 10;
const PER_FOLDER = 10_000;
const files: FileInfoItem[] = [];
for (let d = 0; d < FOLDERS; d++) {
  for (let i = 0; i < PER_FOLDER; i++) {
    const id = files.length;
    files.push({
      id,
      filename: `Pack\\Disc ${String(d).padStart(2, '0')}\\track ${String(i).padStart(5, '0')}.flac`,
      length: 1_000_000 + id,
      progress_bytes: 0,
      included: true,
      is_video: false,
    });
  }
}
const t = getTexts('en');
const total = files.reduce((n, f) => n + f.length, 0);

function Chooser() {
  const [selected, setSelected] = useState<number[]>(() => files.map((f) => f.id));
  return (
    <FileChooser t={t} files={files} selected={selected} totalSize={total} listMaxHeight={220} onSelectedChange={setSelected} />
  );
}

const container = document.createElement('div');
document.body.appendChild(container);
const root = createRoot(container);
flushSync(() => root.render(<Chooser />));

const click = (el: Element | null) => {
  if (!el) throw new Error('element not found');
  flushSync(() => el.dispatchEvent(new MouseEvent('click', { bubbles: true })));
};
const toggleOf = (name: string) => container.querySelector(`button[aria-label="Open or close folder ${name}"]`);
const boxOf = (path: string) => container.querySelector(`input[aria-label="${path.replace(/\\/g, '\\\\')}"]`);

describe('file tree, 100,000 files', () => {
  bench('build the tree from the flat names', () => {
    buildFileTree(files);
  });

  bench('mount the add dialog chooser', () => {
    const el = document.createElement('div');
    const r = createRoot(el);
    flushSync(() => r.render(<Chooser />));
    r.unmount();
  });

  bench('open, then close, a folder of 10,000 files', () => {
    click(toggleOf('Disc 03'));
    click(toggleOf('Disc 03'));
  });

  bench('untick, then tick, a folder of 10,000 files', () => {
    click(boxOf('Pack\\Disc 03'));
    click(boxOf('Pack\\Disc 03'));
  });

  bench('tick one file with a folder of 10,000 open', () => {
    click(toggleOf('Disc 05'));
    click(boxOf(files[5 * PER_FOLDER + 3].filename));
    click(boxOf(files[5 * PER_FOLDER + 3].filename));
    click(toggleOf('Disc 05'));
  });
});
