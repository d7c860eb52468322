import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { setTransport } from '../../bridge';
import { fakeTransport } from '../../test/fakeTransport';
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

afterEach(() => setTransport(null));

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

  it('menu controls call the core for the row and report the outcome; move asks for the folder first', async () => {
    const fake = fakeTransport({
      recheck_torrent: () => null,
      reannounce_torrent: () => Promise.reject('Torrent ID 6 not found'),
      get_magnet_link: () => ({ magnet: 'magnet:?xt=urn:btih:' + 'a'.repeat(40) }),
      move_torrent: () => null,
    });
    setTransport(fake.transport);
    const writeText = vi.fn(() => Promise.resolve());
    Object.assign(navigator, { clipboard: { writeText } });
    const onNotice = vi.fn();
    setup({ torrents: [torrent({ id: 6, save_path: '/data/downloads/Six' })], onNotice });
    const choose = (label: string) => {
      fireEvent.contextMenu(row(6), { clientX: 20, clientY: 30 });
      fireEvent.click(within(document.querySelector('.custom-context-menu') as HTMLElement).getByText(label));
    };
    choose('Force Recheck');
    await waitFor(() => expect(onNotice).toHaveBeenLastCalledWith('Recheck started'));
    choose('Force Reannounce');
    await waitFor(() => expect(onNotice).toHaveBeenLastCalledWith('Torrent ID 6 not found'));
    choose('Copy magnet link');
    await waitFor(() => expect(onNotice).toHaveBeenLastCalledWith('Magnet link copied'));
    expect(writeText).toHaveBeenCalledWith('magnet:?xt=urn:btih:' + 'a'.repeat(40));

    choose('Move Data…');
    const input = screen.getByLabelText('New folder (absolute path)') as HTMLInputElement;
    expect(input.value).toBe('/data/downloads');
    fireEvent.change(input, { target: { value: '/srv/media' } });
    fireEvent.click(screen.getByText('Move'));
    await waitFor(() => expect(onNotice).toHaveBeenLastCalledWith('Data moved'));
    expect(fake.calls.map((c) => [c.command, c.args])).toEqual([
      ['recheck_torrent', { id: 6 }],
      ['reannounce_torrent', { id: 6 }],
      ['get_magnet_link', { id: 6 }],
      ['move_torrent', { id: 6, folder: '/srv/media' }],
    ]);
    expect(screen.queryByLabelText('New folder (absolute path)')).toBeNull();
  });

  it('a row shows what its data goes through', () => {
    setup({
      torrents: [
        torrent({ id: 1, activity: 'checking', activity_progress: 42 }),
        torrent({ id: 2, activity: 'moving' }),
        torrent({ id: 3 }),
      ],
    });
    const activity = (id: number) => row(id).querySelector('.row-activity')?.textContent ?? null;
    expect([activity(1), activity(2), activity(3)]).toEqual(['Checking 42.0%', 'Moving', null]);
  });

  it('a streamed row shows the seconds ready ahead of the player, others nothing', () => {
    setup({
      torrents: [
        torrent({ id: 1, stream_ready_ahead_s: 14 }),
        torrent({ id: 2, stream_ready_ahead_s: 0 }),
        torrent({ id: 3, stream_ready_ahead_s: null }),
      ],
    });
    const ahead = (id: number) => row(id).querySelector('.row-ready-ahead')?.textContent?.trim() ?? null;
    expect([ahead(1), ahead(2), ahead(3)]).toEqual(['• ready ahead: 14 s', '• ready ahead: 0 s', null]);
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
