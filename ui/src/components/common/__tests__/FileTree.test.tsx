import { describe, expect, it } from 'vitest';
import { fireEvent, render } from '@testing-library/react';
import { buildFileTree } from '../../../state/fileTree';
import { FileTree, TREE_ROW_HEIGHT } from '../FileTree';

const labels = { name: 'Name', size: 'Size', toggleFolder: 'Open or close folder' };
const files = Array.from({ length: 20_000 }, (_, id) => ({
  id,
  filename: `Pack\\${id < 10_000 ? 'A' : 'B'}\\f${id}.bin`,
  length: 1,
}));

describe('FileTree', () => {
  it('renders only the rows in view of a large tree, and the ones scrolled to', () => {
    const model = buildFileTree(files);
    const { container } = render(<FileTree model={model} selected={new Set([3])} labels={labels} maxHeight={260} />);
    const names = () => [...container.querySelectorAll('.file-tree-row .file-tree-text')].map((e) => e.textContent);
    // Large trees open only their lone top folder.
    expect(names()).toEqual(['Pack', 'A', 'B']);
    expect([...container.querySelectorAll('[data-testid="folder-count"]')].map((e) => e.textContent)).toEqual([
      '1/20000',
      '1/10000',
      '0/10000',
    ]);
    // The boxes only show the selection when nothing may change it.
    expect((container.querySelector('input[aria-label="Pack"]') as HTMLInputElement).disabled).toBe(true);

    fireEvent.click(container.querySelector('button[aria-label="Open or close folder A"]')!);
    expect(names().length).toBeLessThan(40);
    expect(names()).toContain('f0.bin');

    const body = container.querySelector('.file-tree-body') as HTMLElement;
    body.scrollTop = 5_000 * TREE_ROW_HEIGHT;
    fireEvent.scroll(body);
    expect(names().length).toBeLessThan(40);
    expect(names()).toContain('f4998.bin');
    expect(names()).not.toContain('f0.bin');
  });
});
