import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { setTransport } from './bridge';
import { OPEN_SOURCE_EVENT, STATS_EVENT } from './bridge/events';
import { fakeTransport } from './test/fakeTransport';
import { appConfig, stats, torrent } from './test/fixtures';
import type { AppConfig } from './types';

// The dialogs and the detail panel have their own tests; here they only show that they are open.
vi.mock('./components/detail/DetailPanel', () => ({
  DetailPanel: (p: { torrentId: number }) => <div data-testid="detail">{p.torrentId}</div>,
}));
vi.mock('./components/detail/PlayVideoDialog', () => ({ PlayVideoDialog: () => <div data-testid="play" /> }));
vi.mock('./components/settings/SettingsDialog', () => ({ SettingsDialog: () => <div data-testid="settings" /> }));
vi.mock('./components/add/AddTorrentDialog', () => ({
  AddTorrentDialog: (p: {
    initialSource: string;
    initialFile?: File | null;
    downloadDir: string;
    onClose: () => void;
    onShowExisting?: (id: number) => void;
  }) => (
    <>
      <div data-testid="add">
        {p.initialSource}|{p.downloadDir}
        {p.initialFile ? `|${p.initialFile.name}` : ''}
      </div>
      <button type="button" data-testid="add-close" onClick={p.onClose} />
      <button type="button" data-testid="add-show-2" onClick={() => (p.onShowExisting?.(2), p.onClose())} />
    </>
  ),
}));

const { App } = await import('./App');

const config: AppConfig = appConfig({
  download_dir: '/home/u/Downloads',
  language: 'es',
  theme: 'light',
});

const row = (id: number) => document.querySelector(`tr.torrent-row[data-id="${id}"]`) as HTMLElement | null;
const badge = (id: number) => row(id)!.querySelector('.status-badge-text')!.textContent;

afterEach(() => {
  setTransport(null);
  document.documentElement.removeAttribute('data-theme');
});

describe('App', () => {
  it('loads settings then stats, follows the stats event, applies theme and language', async () => {
    const fake = fakeTransport({
      get_config: () => config,
      get_global_stats: () => stats([torrent({ id: 1 })]),
    });
    setTransport(fake.transport);
    render(<App />);
    await waitFor(() => expect(row(1)).not.toBeNull());
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(screen.getByText('Agregar Torrent', { selector: '.app-header span' })).toBeTruthy();
    expect(row(1)!.querySelector('.torrent-meta')!.textContent).toContain('256 MB de 1 GB');
    expect(fake.calls.map((c) => c.command)).toEqual(['get_config', 'get_global_stats']);

    act(() => fake.emit(STATS_EVENT, stats([torrent({ id: 2, download_speed: 2048 })])));
    expect(row(1)).toBeNull();
    expect(document.querySelector('.speed-item.down')!.textContent).toBe('2 KB/s');
  });

  it('merges small stats events on top of the loaded list and reloads it after a missed one', async () => {
    let answer = { ...stats([torrent({ id: 1 }), torrent({ id: 2 })]), seq: 3, full: true, removed: [] };
    const fake = fakeTransport({ get_config: () => config, get_global_stats: () => answer });
    setTransport(fake.transport);
    render(<App />);
    await waitFor(() => expect(row(2)).not.toBeNull());
    const kept = row(1);

    act(() =>
      fake.emit(STATS_EVENT, { ...stats([torrent({ id: 3 })]), total_torrents: 2, seq: 4, full: false, removed: [2] }),
    );
    expect([row(1), row(2), row(3)].map((r) => r !== null)).toEqual([true, false, true]);
    expect(row(1)).toBe(kept);

    answer = { ...stats([torrent({ id: 5 })]), seq: 6, full: true, removed: [] };
    act(() => fake.emit(STATS_EVENT, { ...stats([]), total_torrents: 2, seq: 6, full: false, removed: [] }));
    await waitFor(() => expect(row(5)).not.toBeNull());
    expect(fake.calls.filter((c) => c.command === 'get_global_stats')).toHaveLength(2);
    expect(row(1)).toBeNull();
  });

  it('keeps English and skips the stats call when the settings cannot be read, and asks again for the settings dialog', async () => {
    const handlers: Parameters<typeof fakeTransport>[0] = {
      get_config: () => Promise.reject('boom'),
      get_global_stats: () => stats([]),
    };
    const fake = fakeTransport(handlers);
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    setTransport(fake.transport);
    render(<App />);
    await waitFor(() => expect(err).toHaveBeenCalledWith('Initialization error:', 'boom'));
    expect(fake.calls.map((c) => c.command)).toEqual(['get_config']);
    // Still listening: the core may hand over what it held.
    await waitFor(() => expect(fake.readyCalls).toHaveLength(1));
    expect(screen.getByText('No torrents found')).toBeTruthy();
    expect(document.querySelectorAll('.speed-item')[0].textContent).toBe('0 KB/s');

    // The settings dialog needs the settings: opening it asks again.
    handlers.get_config = () => config;
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect(screen.getByTestId('settings')).toBeTruthy();
    await screen.findByText('Agregar Torrent', { selector: '.app-header span' });
    err.mockRestore();
  });

  it('says it is ready once, after subscribing and reading the settings, so a held source finds its listener', async () => {
    let commandsAtReady: string[] = [];
    const fake = fakeTransport(
      { get_config: () => config, get_global_stats: () => stats([torrent({ id: 1 })]) },
      'desktop',
      () => {
        commandsAtReady = fake.calls.map((c) => c.command);
        fake.emit(OPEN_SOURCE_EVENT, '/tmp/held.torrent');
      },
    );
    setTransport(fake.transport);
    render(<App />);
    await waitFor(() => expect(fake.readyCalls).toHaveLength(1));
    expect(fake.readyCalls[0]).toEqual([OPEN_SOURCE_EVENT, STATS_EVENT].sort());
    expect(commandsAtReady).toContain('get_config');
    await waitFor(() => expect(screen.getByTestId('add').textContent).toBe('/tmp/held.torrent|/home/u/Downloads'));

    act(() => fake.emit(STATS_EVENT, stats([torrent({ id: 2 })])));
    await waitFor(() => expect(row(2)).not.toBeNull());
    expect(fake.readyCalls).toHaveLength(1);
  });

  it('pauses at once, before the core answers', async () => {
    let answer: (v: null) => void = () => {};
    const fake = fakeTransport({
      get_config: () => config,
      get_global_stats: () => stats([torrent({ id: 1, state: 'downloading' })]),
      pause_torrent: () => new Promise((r) => (answer = r)),
    });
    setTransport(fake.transport);
    render(<App />);
    await waitFor(() => expect(row(1)).not.toBeNull());
    fireEvent.click(row(1)!.querySelector('.col-actions button[title="Pausar"]')!);
    expect(badge(1)).toBe('paused');
    expect(row(1)!.querySelector('.col-eta')!.textContent).toBe('∞');
    expect(row(1)!.querySelector('.col-down')!.textContent).toBe('0 KB/s');
    answer(null);
  });

  it('removing the selected torrent closes the panel, toasts, and repairs the list when the core fails', async () => {
    let statsCalls = 0;
    const list = [torrent({ id: 1 }), torrent({ id: 2 })];
    const fake = fakeTransport({
      get_config: () => ({ ...config, language: 'en' }),
      get_global_stats: () => {
        statsCalls++;
        return stats(list);
      },
      delete_torrent: () => Promise.reject('Torrent not found'),
    });
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    setTransport(fake.transport);
    render(<App />);
    await waitFor(() => expect(row(1)).not.toBeNull());
    fireEvent.click(row(1)!);
    expect(screen.getByTestId('detail').textContent).toBe('1');

    fireEvent.click(row(1)!.querySelector('button[title="Delete"]')!);
    fireEvent.click(screen.getByLabelText('Also permanently delete downloaded files from disk'));
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    expect(screen.queryByTestId('detail')).toBeNull();
    expect(screen.getByText('Torrent removed')).toBeTruthy();
    expect(row(1)).toBeNull();
    await waitFor(() => expect(row(1)).not.toBeNull());
    expect(statsCalls).toBe(2);
    expect(fake.calls.find((c) => c.command === 'delete_torrent')!.args).toEqual({ id: 1, deleteFiles: true });
    expect(err).toHaveBeenCalledWith('Error deleting torrent:', 'Torrent not found');
    err.mockRestore();
  });

  it('search, Shift range and one batch pause; refused ids come back as they were and are reported', async () => {
    const list = ['Película 10', 'pelicula 2', 'Other', 'PELÍCULA 1'].map((name, i) =>
      torrent({ id: i + 1, name, state: 'downloading' }),
    );
    const fake = fakeTransport({
      get_config: () => ({ ...config, language: 'en' }),
      get_global_stats: () => stats(list),
      pause_torrents: () => ({ failed: [{ id: 2, error: 'Torrent not found' }] }),
    });
    setTransport(fake.transport);
    render(<App />);
    await waitFor(() => expect(row(1)).not.toBeNull());

    fireEvent.change(screen.getByPlaceholderText('Search torrents'), { target: { value: 'pelicula' } });
    const shown = () => [...document.querySelectorAll('tr.torrent-row')].map((r) => r.querySelector('.torrent-name')!.textContent);
    expect(shown()).toEqual(['PELÍCULA 1', 'pelicula 2', 'Película 10']);
    // The sidebar still counts the whole list.
    expect(document.querySelector('[data-filter="all"] .nav-count')!.textContent).toBe('4');

    fireEvent.click(row(4)!);
    fireEvent.click(row(1)!, { shiftKey: true });
    expect(screen.getByText('3 selected')).toBeTruthy();
    fireEvent.click(within(screen.getByRole('toolbar')).getByRole('button', { name: 'Pause' }));
    expect([4, 2, 1].map(badge)).toEqual(['paused', 'paused', 'paused']);
    await waitFor(() => expect(badge(2)).toBe('downloading'));
    expect(badge(1)).toBe('paused');
    expect(fake.calls.filter((c) => c.command === 'pause_torrents').map((c) => c.args)).toEqual([{ ids: [4, 2, 1] }]);
    expect(screen.getByText(/Not done for 1 torrents: #2: Torrent not found/)).toBeTruthy();

    fireEvent.keyDown(screen.getByPlaceholderText('Search torrents'), { key: 'Escape' });
    expect(shown()).toHaveLength(4);
  });

  it('keyboard: arrows move and extend, Enter opens the panel, Delete asks once for all, Escape closes', async () => {
    const fake = fakeTransport({
      get_config: () => ({ ...config, language: 'en' }),
      get_global_stats: () => stats([1, 2, 3].map((id) => torrent({ id }))),
      delete_torrents: () => ({ failed: [] }),
    });
    setTransport(fake.transport);
    render(<App />);
    await waitFor(() => expect(row(1)).not.toBeNull());
    const grid = document.querySelector('.table-container') as HTMLElement;
    grid.focus();
    fireEvent.keyDown(grid, { key: 'ArrowDown' });
    fireEvent.keyDown(grid, { key: 'ArrowDown', shiftKey: true });
    expect(row(1)!.getAttribute('aria-selected')).toBe('true');
    expect(row(2)!.className).toContain('focused');
    fireEvent.keyDown(grid, { key: 'Enter' });
    expect(screen.getByTestId('detail').textContent).toBe('2');
    fireEvent.keyDown(grid, { key: 'Delete' });
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain('2 torrents');
    // Escape closes the dialog first, and the panel only with no dialog open.
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(grid);
    expect(screen.getByTestId('detail')).toBeTruthy();
    fireEvent.keyDown(grid, { key: 'Escape' });
    expect(screen.queryByTestId('detail')).toBeNull();

    fireEvent.keyDown(grid, { key: 'Delete' });
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(row(1)).toBeNull());
    expect(row(2)).toBeNull();
    expect(fake.calls.find((c) => c.command === 'delete_torrents')!.args).toEqual({ ids: [1, 2], deleteFiles: false });
  });

  it('opens the add dialog from a dropped magnet link and from a second start', async () => {
    const fake = fakeTransport({ get_config: () => config, get_global_stats: () => stats([]) });
    setTransport(fake.transport);
    render(<App />);
    await waitFor(() => expect(fake.calls.length).toBe(2));

    const dataTransfer = { types: ['text/plain'], files: [], getData: (f: string) => (f === 'text/plain' ? ' magnet:?xt=urn:btih:1 ' : '') };
    // Entering child elements nests; the overlay stays until the pointer really leaves.
    fireEvent.dragEnter(window, { dataTransfer });
    fireEvent.dragEnter(window, { dataTransfer });
    fireEvent.dragLeave(window, { dataTransfer });
    expect(document.querySelector('.drop-overlay')!.textContent).toContain('/home/u/Downloads');
    fireEvent.dragLeave(window, { dataTransfer });
    expect(document.querySelector('.drop-overlay')).toBeNull();
    fireEvent.dragEnter(window, { dataTransfer });
    fireEvent.drop(window, { dataTransfer });
    expect(document.querySelector('.drop-overlay')).toBeNull();
    expect(screen.getByTestId('add').textContent).toBe('magnet:?xt=urn:btih:1|/home/u/Downloads');

    act(() => fake.emit(OPEN_SOURCE_EVENT, '/tmp/b.torrent'));
    expect(screen.getByTestId('add').textContent).toBe('/tmp/b.torrent|/home/u/Downloads');
  });

  it('in the browser, opens one add dialog per dropped .torrent file, in turn', async () => {
    const fake = fakeTransport({ get_config: () => config, get_global_stats: () => stats([]) }, 'http');
    setTransport(fake.transport);
    render(<App />);
    await waitFor(() => expect(fake.calls.length).toBe(2));
    const file = (name: string) => new File(['d'], name);
    const files = [file('a.torrent'), file('notes.txt'), file('b.torrent')];
    fireEvent.drop(window, { dataTransfer: { types: ['Files'], files, getData: () => '' } });
    expect(screen.getByTestId('add').textContent).toBe('|/home/u/Downloads|a.torrent');
    fireEvent.click(screen.getByTestId('add-close'));
    expect(screen.getByTestId('add').textContent).toBe('|/home/u/Downloads|b.torrent');
    fireEvent.click(screen.getByTestId('add-close'));
    expect(screen.queryByTestId('add')).toBeNull();
  });

  it('"Show in list" clears the filter and search, selects the row and opens its panel', async () => {
    const fake = fakeTransport({
      get_config: () => config,
      get_global_stats: () => stats([torrent({ id: 1, name: 'Alpha' }), torrent({ id: 2, name: 'Beta', state: 'seeding' })]),
    });
    setTransport(fake.transport);
    render(<App />);
    await waitFor(() => expect(row(2)).not.toBeNull());
    fireEvent.click(document.querySelector('[data-filter="downloading"]')!);
    expect(row(2)).toBeNull();
    fireEvent.click(screen.getByText('Agregar Torrent', { selector: '.app-header span' }));
    fireEvent.click(screen.getByTestId('add-show-2'));
    expect(screen.queryByTestId('add')).toBeNull();
    expect(row(2)!.getAttribute('aria-selected')).toBe('true');
    expect(screen.getByTestId('detail').textContent).toBe('2');
  });

  it('marks stalled rows and failing trackers, and lists them under Errors (Spanish)', async () => {
    const fake = fakeTransport({
      get_config: () => config,
      get_global_stats: () =>
        stats([
          torrent({ id: 1, name: 'Quiet', stalled: true }),
          torrent({ id: 2, name: 'Lonely', tracker_warning: 'Not working: connection refused' }),
          torrent({ id: 3, name: 'Fine' }),
        ]),
    });
    setTransport(fake.transport);
    render(<App />);
    await waitFor(() => expect(row(3)).not.toBeNull());
    expect([badge(1), badge(2), badge(3)]).toEqual(['Detenido', 'downloading', 'downloading']);
    expect(row(2)!.querySelector('.tracker-warning-mark')!.getAttribute('title')).toBe('Not working: connection refused');
    expect(row(1)!.querySelector('.tracker-warning-mark')).toBeNull();
    const errors = document.querySelector('[data-filter="error"]')!;
    expect(errors.querySelector('.nav-count')!.textContent).toBe('2');
    expect(errors.querySelector('.nav-count')!.getAttribute('title')).toBe('0 Errores + 2 con advertencias');
    fireEvent.click(errors);
    expect([row(1), row(2), row(3)].map((r) => r !== null)).toEqual([true, true, false]);
  });
});
