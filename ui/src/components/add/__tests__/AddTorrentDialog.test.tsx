import { afterEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { setTransport } from '../../../bridge';
import { fakeTransport } from '../../../test/fakeTransport';
import { appConfig } from '../../../test/fixtures';
import type { AppConfig, FileInfoItem, TorrentMetadataPreview } from '../../../types';
import { AddTorrentDialog } from '../AddTorrentDialog';

const file = (id: number, filename: string, length: number): FileInfoItem => ({
  id,
  filename,
  length,
  progress_bytes: 0,
  included: true,
  is_video: /\.mkv$/.test(filename),
});

const preview: TorrentMetadataPreview = {
  name: 'Show',
  total_size: 3072,
  info_hash: 'ab'.repeat(20),
  files: [file(0, 'Show\\ep1.mkv', 1024), file(1, 'Show\\ep2.mkv', 1024), file(2, 'Show\\notes.txt', 1024)],
  trackers: [],
};

const config = appConfig();

type Handlers = Parameters<typeof fakeTransport>[0];

function setup(initialSource: string, handlers: Handlers = {}, sequentialGlobal = false) {
  const fake = fakeTransport({
    preview_torrent: () => preview,
    add_torrent: () => 7,
    ...handlers,
  });
  setTransport(fake.transport);
  const saveConfig = vi.fn(async (patch: Partial<AppConfig>) => ({ ...config, ...patch }));
  const onAdded = vi.fn();
  const onClose = vi.fn();
  const dialog = (source: string, sourceSeq = 1) => (
    <AddTorrentDialog
      initialSource={source}
      sourceSeq={sourceSeq}
      downloadDir="/dl"
      sequentialGlobal={sequentialGlobal}
      saveConfig={saveConfig}
      onAdded={onAdded}
      onClose={onClose}
    />
  );
  const { rerender, unmount } = render(dialog(initialSource));
  /** App handing over another source while the dialog is open. */
  const handOver = (source: string, sourceSeq: number) => rerender(dialog(source, sourceSeq));
  const submit = () => screen.getByRole('button', { name: /Add Torrent/ }) as HTMLButtonElement;
  const box = (name: string) => screen.getByRole('checkbox', { name }) as HTMLInputElement;
  const sent = (command: string) => fake.calls.filter((c) => c.command === command).map((c) => c.args);
  return { fake, saveConfig, onAdded, onClose, submit, box, sent, handOver, unmount };
}

afterEach(() => setTransport(null));

describe('AddTorrentDialog', () => {
  it('previews a dropped file, selects everything, and sends the selection in the order it was made', async () => {
    const { submit, box, sent, onAdded, onClose } = setup('/tmp/show.torrent');
    await waitFor(() => expect(box('Show\\ep1.mkv').checked).toBe(true));
    expect(sent('preview_torrent')).toEqual([{ source: '/tmp/show.torrent' }]);
    expect(submit().disabled).toBe(false);

    fireEvent.click(screen.getByRole('button', { name: /Deselect All/ }));
    expect(submit().disabled).toBe(true);
    expect(screen.getByText('Select at least one file to proceed')).toBeTruthy();

    // A click on the row toggles as well as a click on the box.
    fireEvent.click(screen.getByText('Show\\notes.txt'));
    fireEvent.click(box('Show\\ep1.mkv'));
    expect(submit().disabled).toBe(false);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Start in paused state' }));
    fireEvent.click(submit());

    await waitFor(() => expect(onAdded).toHaveBeenCalled());
    expect(onClose).toHaveBeenCalled();
    expect(sent('add_torrent')).toEqual([
      { source: '/tmp/show.torrent', outputFolder: '/dl', selectedFiles: [2, 0], startPaused: true, sequential: false },
    ]);
  });

  it('adds a magnet link blind when its preview fails, without showing the failure', async () => {
    const magnet = 'magnet:?xt=urn:btih:' + 'cd'.repeat(20);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { submit, sent, onAdded } = setup(magnet, { preview_torrent: () => Promise.reject('metadata timeout') });
    await waitFor(() => expect(sent('preview_torrent')).toHaveLength(1));
    await waitFor(() => expect(screen.queryByText('Inspecting metadata...')).toBeNull());
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(submit());
    await waitFor(() => expect(onAdded).toHaveBeenCalled());
    expect(sent('add_torrent')[0]).toMatchObject({ source: magnet, selectedFiles: null });
    errors.mockRestore();
  });

  it("shows a magnet's metadata time-out and previews again on Retry", async () => {
    const magnet = 'magnet:?xt=urn:btih:' + 'ab'.repeat(20);
    const timeout = "No peer sent the torrent's metadata within 120 s";
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    let calls = 0;
    const { box, sent } = setup(magnet, {
      preview_torrent: () => (++calls === 1 ? Promise.reject(timeout) : preview),
    });
    expect((await screen.findByRole('alert')).textContent).toBe(timeout);
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(box('Show\\ep1.mkv').checked).toBe(true));
    expect(sent('preview_torrent')).toEqual([{ source: magnet }, { source: magnet }]);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();
    errors.mockRestore();
  });

  it('shows a failed file preview and a failed add, and stays open', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { submit, onAdded, onClose } = setup('/tmp/x.torrent', {
      preview_torrent: () => Promise.reject('error reading local file "/tmp/x.torrent"'),
      add_torrent: () => Promise.reject({ code: 17 }),
    });
    expect((await screen.findByRole('alert')).textContent).toBe('error reading local file "/tmp/x.torrent"');
    fireEvent.click(submit());
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('{"code":17}'));
    expect(submit().disabled).toBe(false);
    expect(onAdded).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    errors.mockRestore();
  });

  it('an add answered after the dialog was closed reports the torrent but closes nothing', async () => {
    let answer: (id: number) => void = () => {};
    const { submit, sent, onAdded, onClose, unmount } = setup('magnet:?xt=urn:btih:' + 'ef'.repeat(20), {
      preview_torrent: () => Promise.reject('metadata timeout'),
      add_torrent: () => new Promise((resolve) => (answer = resolve)),
    });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await waitFor(() => expect(screen.queryByText('Inspecting metadata...')).toBeNull());
    fireEvent.click(submit());
    await waitFor(() => expect(sent('add_torrent')).toHaveLength(1));
    unmount();
    answer(9);
    await waitFor(() => expect(onAdded).toHaveBeenCalled());
    // By now App may show a newer add dialog; this answer must not close it.
    expect(onClose).not.toHaveBeenCalled();
    errors.mockRestore();
  });

  it('refuses an empty source and previews a typed one only when the field is left', async () => {
    const { sent } = setup('');
    const input = screen.getByPlaceholderText('magnet:?xt=urn:btih:... or select file');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(screen.getByRole('alert').textContent).toBe('Please provide a magnet link or .torrent file path.');
    expect(sent('add_torrent')).toHaveLength(0);

    fireEvent.change(input, { target: { value: '  /tmp/show.torrent ' } });
    expect(sent('preview_torrent')).toHaveLength(0);
    fireEvent.blur(input);
    await screen.findByText('Show\\ep1.mkv');
    expect(sent('preview_torrent')).toEqual([{ source: '/tmp/show.torrent' }]);
    // A good preview (with an info hash) is not asked for again.
    fireEvent.blur(input);
    expect(sent('preview_torrent')).toHaveLength(1);
  });

  it('offers sequential download for chosen videos and writes the choice to the settings', async () => {
    const { box, submit, sent, saveConfig } = setup('/tmp/show.torrent');
    await screen.findByText('Show\\ep1.mkv');
    fireEvent.click(box('Enable sequential download'));
    fireEvent.click(box('Enable sequential download'));
    // Only the fields it changes: the rest of the settings stay as the app holds them.
    expect(saveConfig.mock.calls).toEqual([
      [{ sequential_download: true, prioritize_first_last_pieces: true }],
      [{ sequential_download: false }],
    ]);

    // Only the text file left: no video chosen, no tip.
    fireEvent.click(box('Show\\ep1.mkv'));
    fireEvent.click(box('Show\\ep2.mkv'));
    expect(screen.queryByText('Enable sequential download')).toBeNull();
    fireEvent.click(submit());
    await waitFor(() => expect(sent('add_torrent')).toHaveLength(1));
    expect(sent('add_torrent')[0]).toMatchObject({ selectedFiles: [2], sequential: false });
  });

  it('takes a source handed over again while open, even the same one, and previews it anew', async () => {
    const { sent, handOver } = setup('/tmp/show.torrent');
    await screen.findByText('Show\\ep1.mkv');
    const input = screen.getByPlaceholderText('magnet:?xt=urn:btih:... or select file') as HTMLInputElement;
    fireEvent.change(input, { target: { value: 'something typed' } });
    handOver('/tmp/show.torrent', 2);
    await waitFor(() => expect(sent('preview_torrent')).toHaveLength(2));
    expect(input.value).toBe('/tmp/show.torrent');
  });

  it('hides the tip and always asks for sequential when it is on globally', async () => {
    const { submit, sent } = setup('/tmp/show.torrent', {}, true);
    await screen.findByText('Show\\ep1.mkv');
    expect(screen.queryByText('Enable sequential download')).toBeNull();
    fireEvent.click(submit());
    await waitFor(() => expect(sent('add_torrent')[0]).toMatchObject({ sequential: true, selectedFiles: [0, 1, 2] }));
  });
});
