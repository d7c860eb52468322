import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { TorrentTable, type TorrentTableProps } from './TorrentTable';
import { torrent } from '../../test/fixtures';

function setup(over: Partial<TorrentTableProps> = {}) {
  const props: TorrentTableProps = {
    torrents: [],
    selectedIds: new Set(),
    focusId: null,
    sort: { key: 'name', desc: false },
    onSort: vi.fn(),
    canOpenFolder: true,
    canPlay: true,
    onRowClick: vi.fn(),
    onSelectOnly: vi.fn(),
    onMove: vi.fn(),
    onOpenFocused: vi.fn(),
    onDeleteSelection: vi.fn(),
    onPause: vi.fn(),
    onResume: vi.fn(),
    onPauseAll: vi.fn(),
    onResumeAll: vi.fn(),
    onOpenFolder: vi.fn(),
    onRequestDelete: vi.fn(),
    onRequestPlay: vi.fn(),
    onAddTorrent: vi.fn(),
    onOpenSettings: vi.fn(),
    ...over,
  };
  const view = render(<TorrentTable {...props} />);
  return { props, view };
}

const row = (id: number) => document.querySelector(`tr.torrent-row[data-id="${id}"]`) as HTMLElement;

describe('TorrentTable', () => {
  it('writes the meta line: file count only above one, ETA only while downloading', () => {
    setup({
      torrents: [
        torrent({ id: 1, file_count: 1, eta: '2m' }),
        torrent({ id: 2, file_count: 2, eta: '' }),
        torrent({ id: 3, state: 'seeding', eta: '4m' }),
      ],
    });
    const meta = (id: number) => row(id).querySelector('.torrent-meta')!.textContent;
    expect(meta(1)).toBe('256 MB of 1 GB • ETA: 2m');
    expect(meta(2)).toBe('256 MB of 1 GB • 2 files');
    expect(meta(3)).toBe('256 MB of 1 GB');
    expect(row(2).querySelector('.col-eta')!.textContent).toBe('∞');
    expect(row(1).querySelector('.col-peers')!.textContent).toBe('3 (3s / 5l)');
  });

  it('an error row shows its reason and offers resume', () => {
    const reason = 'Files missing: /dl/Show';
    const { props } = setup({ torrents: [torrent({ id: 5, state: 'error', error: reason, file_count: 1 })] });
    expect(row(5).querySelector('.torrent-meta')!.textContent).toBe(`256 MB of 1 GB • ${reason}`);
    fireEvent.click(within(row(5)).getByTitle('Resume'));
    expect(props.onResume).toHaveBeenCalledWith(5);
  });

  it('row buttons act without selecting; a paused torrent offers resume', () => {
    const t = torrent({ id: 4, state: 'paused', has_video: true });
    const { props } = setup({ torrents: [t] });
    const r = within(row(4));
    fireEvent.click(r.getByTitle('Resume'));
    fireEvent.click(r.getByTitle('Open Containing Folder'));
    fireEvent.click(r.getByTitle('Delete'));
    fireEvent.click(r.getByTitle('Play Video'));
    expect(props.onResume).toHaveBeenCalledWith(4);
    expect(props.onOpenFolder).toHaveBeenCalledWith(t.save_path);
    expect(props.onRequestDelete).toHaveBeenCalledWith(t);
    expect(props.onRequestPlay).toHaveBeenCalledWith(t);
    expect(props.onRowClick).not.toHaveBeenCalled();
    fireEvent.click(row(4));
    expect(props.onRowClick).toHaveBeenCalledWith(4, { toggle: false, range: false });
  });

  it('hides folder and play controls without those capabilities', () => {
    setup({ torrents: [torrent({ id: 5, has_video: true })], canOpenFolder: false, canPlay: false });
    expect(within(row(5)).queryByTitle('Open Containing Folder')).toBeNull();
    expect(within(row(5)).queryByTitle('Play Video')).toBeNull();
  });

  it('right-click on a row selects it and opens the torrent menu; elsewhere the general menu', () => {
    const { props } = setup({ torrents: [torrent({ id: 6 })] });
    fireEvent.contextMenu(row(6), { clientX: 20, clientY: 30 });
    expect(props.onSelectOnly).toHaveBeenCalledWith(6);
    const menu = document.querySelector('.custom-context-menu') as HTMLElement;
    expect(menu.dataset.kind).toBe('torrent');
    fireEvent.click(within(menu).getByText('Pause'));
    expect(props.onPause).toHaveBeenCalledWith(6);
    expect(document.querySelector('.custom-context-menu')).toBeNull();

    fireEvent.contextMenu(document.querySelector('.table-container')!, { clientX: 5, clientY: 5 });
    const general = document.querySelector('.custom-context-menu') as HTMLElement;
    expect(general.dataset.kind).toBe('empty');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(document.querySelector('.custom-context-menu')).toBeNull();
  });

  it('shows the empty state with its add button', () => {
    const { props } = setup();
    expect(screen.getByText('No torrents found')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Add Torrent' }));
    expect(props.onAddTorrent).toHaveBeenCalled();
  });

  it('renders only a window of rows for long lists', () => {
    const many = Array.from({ length: 5000 }, (_, i) => torrent({ id: i + 1 }));
    setup({ torrents: many });
    const rendered = document.querySelectorAll('tr.torrent-row').length;
    expect(rendered).toBeGreaterThan(10);
    expect(rendered).toBeLessThan(100);
  });

  it('draws the blocks of rows at the scrolled place, each at its offset, and keeps rows that did not change', async () => {
    const many = Array.from({ length: 5000 }, (_, i) => torrent({ id: i + 1 }));
    const { props, view } = setup({ torrents: many });
    const grid = document.querySelector('.table-container') as HTMLElement;
    // jsdom has no layout: the table falls back to 55 px rows and an 800 px view.
    expect((document.querySelector('.list-body') as HTMLElement).style.height).toBe(`${5000 * 55}px`);
    Object.defineProperty(grid, 'scrollTop', { configurable: true, value: 2500 * 55 });
    await act(async () => {
      fireEvent.scroll(grid);
    });
    expect(row(1)).toBeNull();
    expect(row(2501)).not.toBeNull();
    const ids = [...document.querySelectorAll('tr.torrent-row')].map((r) => Number((r as HTMLElement).dataset.id));
    expect(ids).toEqual(Array.from({ length: ids.length }, (_, i) => ids[0] + i));
    const block = row(2501).closest('table') as HTMLElement;
    const first = Number((block.querySelector('tr.torrent-row') as HTMLElement).dataset.id);
    expect(block.style.top).toBe(`${(first - 1) * 55}px`);

    const kept = row(2502);
    const next = many.slice();
    next[2500] = { ...many[2500], progress: 99 };
    view.rerender(<TorrentTable {...props} torrents={next} />);
    expect(row(2502)).toBe(kept);
    expect(row(2501).querySelector('.progress-text')!.textContent).toBe('99.0%');
  });
});
