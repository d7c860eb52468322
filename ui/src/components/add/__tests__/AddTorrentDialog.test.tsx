import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { setTransport } from '../../../bridge';
import { fakeTransport } from '../../../test/fakeTransport';
import { appConfig } from '../../../test/fixtures';
import type { AppConfig, FileInfoItem, TorrentMetadataPreview } from '../../../types';
import { formatBytes } from '../../../lib/format';
import { AddTorrentDialog } from '../AddTorrentDialog';
import { TextsProvider } from '../../../state/texts';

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

interface SetupOptions {
  sequentialGlobal?: boolean;
  kind?: 'desktop' | 'http';
  language?: string;
  initialFile?: File | null;
}

function setup(initialSource: string, handlers: Handlers = {}, opts: SetupOptions = {}) {
  const fake = fakeTransport(
    {
      preview_torrent: () => preview,
      add_torrent: () => 7,
      get_free_space: () => ({ free_bytes: 1e12 }),
      ...handlers,
    },
    opts.kind ?? 'desktop',
  );
  setTransport(fake.transport);
  const saveConfig = vi.fn(async (patch: Partial<AppConfig>) => ({ ...config, ...patch }));
  const onAdded = vi.fn();
  const onClose = vi.fn();
  const onShowExisting = vi.fn();
  const dialog = (source: string, sourceSeq = 1) => (
    <TextsProvider language={opts.language ?? 'en'}>
      <AddTorrentDialog
        initialSource={source}
        sourceSeq={sourceSeq}
        initialFile={opts.initialFile ?? null}
        downloadDir="/dl"
        sequentialGlobal={opts.sequentialGlobal ?? false}
        saveConfig={saveConfig}
        onAdded={onAdded}
        onClose={onClose}
        onShowExisting={onShowExisting}
      />
    </TextsProvider>
  );
  const { rerender, unmount } = render(dialog(initialSource));
  /** App handing over another source while the dialog is open. */
  const handOver = (source: string, sourceSeq: number) => rerender(dialog(source, sourceSeq));
  const submit = () => screen.getByRole('button', { name: /Add Torrent|Agregar Torrent/ }) as HTMLButtonElement;
  const box = (name: string) => screen.getByRole('checkbox', { name }) as HTMLInputElement;
  const sent = (command: string) => fake.calls.filter((c) => c.command === command).map((c) => c.args);
  const field = () => screen.getByRole('textbox') as HTMLInputElement;
  return { fake, saveConfig, onAdded, onClose, onShowExisting, submit, box, sent, handOver, unmount, field };
}

afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});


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
    fireEvent.click(screen.getByText('notes.txt'));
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

  it('refuses an empty source; previews typed text after a pause, at once on leaving the field', async () => {
    vi.useFakeTimers();
    const { sent, field } = setup('');
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(screen.getByRole('alert').textContent).toBe('Please provide a magnet link or choose a .torrent file.');
    expect(sent('add_torrent')).toHaveLength(0);

    fireEvent.change(field(), { target: { value: '/tmp/sh' } });
    // The old error goes with the old text.
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.change(field(), { target: { value: '  /tmp/show.torrent ' } });
    await act(() => vi.advanceTimersByTimeAsync(399));
    expect(sent('preview_torrent')).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(sent('preview_torrent')).toEqual([{ source: '/tmp/show.torrent' }]);
    expect(screen.getByText('ep1.mkv')).toBeTruthy();
    // Leaving the field after the preview asks nothing again.
    fireEvent.blur(field());
    expect(sent('preview_torrent')).toHaveLength(1);

    fireEvent.change(field(), { target: { value: '/tmp/other.torrent' } });
    fireEvent.blur(field());
    expect(sent('preview_torrent')).toEqual([{ source: '/tmp/show.torrent' }, { source: '/tmp/other.torrent' }]);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(sent('preview_torrent')).toHaveLength(2);
  });

  it('clears a stale error at once, previews a paste without waiting, and ignores answers for older text', async () => {
    vi.useFakeTimers();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const answers = new Map<string, { resolve: (p: TorrentMetadataPreview) => void; reject: (e: unknown) => void }>();
    const { sent, field, box } = setup('', {
      preview_torrent: ({ source }) =>
        new Promise((resolve, reject) => answers.set(source as string, { resolve, reject })),
    });
    const bad = 'magnet:?xt=urn:btih:nothex';
    fireEvent.change(field(), { target: { value: bad } });
    await act(() => vi.advanceTimersByTimeAsync(400));
    await act(async () => answers.get(bad)!.reject('Invalid magnet link: invalid info-hash'));
    expect(screen.getByRole('alert').textContent).toBe('Invalid magnet link: invalid info-hash');

    // Typing something else: the error is gone before any new answer.
    fireEvent.change(field(), { target: { value: '/tmp/slow.torrent' } });
    expect(screen.queryByRole('alert')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(answers.has('/tmp/slow.torrent')).toBe(true);

    // A paste previews at once; the slower answer for the older text arrives afterwards.
    fireEvent.paste(field());
    fireEvent.change(field(), { target: { value: '/tmp/show.torrent' } });
    expect(sent('preview_torrent').map((a) => a.source)).toEqual([bad, '/tmp/slow.torrent', '/tmp/show.torrent']);
    await act(async () => answers.get('/tmp/show.torrent')!.resolve(preview));
    await act(async () => answers.get('/tmp/slow.torrent')!.reject('error reading local file "/tmp/slow.torrent"'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(box('Show\\ep1.mkv').checked).toBe(true);
    errors.mockRestore();
  });

  it.each([
    ['en', 'Could not inspect torrent metadata'],
    ['es', 'No se pudo analizar el contenido del torrent'],
  ])('shows the core\'s "cannot inspect" error in the page\'s language (%s)', async (language, shown) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    setup('/tmp/x.torrent', { preview_torrent: () => Promise.reject('Could not inspect torrent metadata') }, { language });
    expect((await screen.findByRole('alert')).textContent).toBe(shown);
    errors.mockRestore();
  });

  it('offers sequential download for chosen videos and writes the choice to the settings', async () => {
    const { box, submit, sent, saveConfig } = setup('/tmp/show.torrent');
    await screen.findByText('ep1.mkv');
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
    await screen.findByText('ep1.mkv');
    const input = screen.getByPlaceholderText('magnet:?xt=urn:btih:... or select file') as HTMLInputElement;
    fireEvent.change(input, { target: { value: 'something typed' } });
    handOver('/tmp/show.torrent', 2);
    await waitFor(() => expect(sent('preview_torrent')).toHaveLength(2));
    expect(input.value).toBe('/tmp/show.torrent');
  });

  it('hides the tip and always asks for sequential when it is on globally', async () => {
    const { submit, sent } = setup('/tmp/show.torrent', {}, { sequentialGlobal: true });
    await screen.findByText('ep1.mkv');
    expect(screen.queryByText('Enable sequential download')).toBeNull();
    fireEvent.click(submit());
    await waitFor(() => expect(sent('add_torrent')[0]).toMatchObject({ sequential: true, selectedFiles: [0, 1, 2] }));
  });

  it('ticks and unticks a whole folder, collapses it, and counts per folder', async () => {
    const { box, submit, sent } = setup('/tmp/show.torrent');
    await screen.findByText('ep1.mkv');
    expect(screen.getByTestId('folder-count').textContent).toBe('3/3');
    fireEvent.click(box('Show\\ep2.mkv'));
    expect(screen.getByTestId('folder-count').textContent).toBe('2/3');
    expect(box('Show').checked).toBe(false);
    expect(box('Show').indeterminate).toBe(true);
    fireEvent.click(box('Show')); // mixed -> all
    expect(box('Show\\ep2.mkv').checked).toBe(true);
    fireEvent.click(box('Show')); // all -> none
    expect(submit().disabled).toBe(true);
    expect(screen.getByTestId('selected-count').textContent).toBe('0');
    fireEvent.click(box('Show\\notes.txt'));

    fireEvent.click(screen.getByRole('button', { name: 'Open or close folder Show' }));
    expect(screen.queryByText('ep1.mkv')).toBeNull();
    fireEvent.click(submit());
    await waitFor(() => expect(sent('add_torrent')[0]).toMatchObject({ selectedFiles: [2] }));
  });

  it('warns without blocking when the selection does not fit in the free space', async () => {
    const { submit, box } = setup('/tmp/show.torrent', { get_free_space: () => ({ free_bytes: 2048 }) });
    await screen.findByText('ep1.mkv');
    expect(screen.getByTestId('free-space').textContent).toBe(formatBytes(2048));
    expect(screen.getByText('The selected files do not fit in the free space of the download folder.')).toBeTruthy();
    expect(submit().disabled).toBe(false);
    fireEvent.click(box('Show\\notes.txt'));
    expect(screen.queryByText('The selected files do not fit in the free space of the download folder.')).toBeNull();
  });

  it.each([
    ['en', 'Already in your list', 'Show in list'],
    ['es', 'Ya está en tu lista', 'Mostrar en la lista'],
  ])('a torrent already in the list (%s): says so, shows its files, offers its missing trackers, and shows its row', async (language, notice, button) => {
    const tracker = 'http://127.0.0.1:6969/announce';
    const { box, sent, onShowExisting, onClose, onAdded } = setup(
      '/tmp/show.torrent',
      {
        preview_torrent: () => ({ ...preview, existing_id: 4, missing_trackers: [tracker] }),
        add_torrent_trackers: () => null,
      },
      { language },
    );
    expect((await screen.findByRole('status')).textContent).toBe(notice);
    expect(box('Show\\ep1.mkv').disabled).toBe(true);
    expect(screen.getByText(tracker)).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: language === 'en' ? 'Add trackers' : 'Agregar trackers' }));
    await screen.findByText(language === 'en' ? 'Trackers added' : 'Trackers agregados');
    expect(sent('add_torrent_trackers')).toEqual([{ id: 4, urls: [tracker] }]);

    fireEvent.click(screen.getByRole('button', { name: button }));
    expect(onShowExisting).toHaveBeenCalledWith(4);
    expect(onClose).toHaveBeenCalled();
    expect(sent('add_torrent')).toHaveLength(0);
    expect(onAdded).not.toHaveBeenCalled();
  });
});

describe('AddTorrentDialog in the browser', () => {
  const torrentFile = (name: string, size = 300) => new File([new Uint8Array(size)], name, { type: 'application/x-bittorrent' });

  it('uploads a chosen file, shows its name, and previews and adds by the stored path', async () => {
    const stored = '/data/uploads/' + 'ab'.repeat(20) + '.torrent';
    const { sent, field, submit, fake } = setup('', { upload: () => ({ source: stored, name: 'Show', info_hash: 'ab'.repeat(20) }) }, { kind: 'http' });
    const picker = screen.getByTestId('torrent-file-input') as HTMLInputElement;
    const click = vi.spyOn(picker, 'click');
    fireEvent.click(screen.getByRole('button', { name: /Browse/ }));
    expect(click).toHaveBeenCalled();
    const file = torrentFile('my show.torrent');
    fireEvent.change(picker, { target: { files: [file] } });
    await screen.findByText('ep1.mkv');
    expect(fake.calls.find((c) => c.command === 'upload')?.args.file).toBe(file);
    expect(field().value).toBe('my show.torrent');
    expect(sent('preview_torrent')).toEqual([{ source: stored }]);
    fireEvent.click(submit());
    await waitFor(() => expect(sent('add_torrent')[0]).toMatchObject({ source: stored }));
  });

  it.each([
    {
      case: 'the core refuses the file',
      file: torrentFile('notes.torrent'),
      upload: () => Promise.reject('Not a torrent file: bencoding error'),
      shown: 'Could not upload the file: Not a torrent file: bencoding error',
      uploads: 1,
    },
    {
      case: 'the file is over 10 MiB',
      file: torrentFile('huge.torrent', 10 * 1024 * 1024 + 1),
      upload: () => ({ source: '/x', name: 'x', info_hash: '' }),
      shown: 'The file is larger than 10 MiB; a .torrent file is never that large.',
      uploads: 0,
    },
  ])('shows an upload error when $case', async ({ file, upload, shown, uploads }) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { sent, submit } = setup('', { upload }, { kind: 'http', initialFile: file });
    expect((await screen.findByRole('alert')).textContent).toBe(shown);
    expect(sent('upload')).toHaveLength(uploads);
    expect(sent('preview_torrent')).toHaveLength(0);
    expect(submit().disabled).toBe(true);
    errors.mockRestore();
  });

  it('has no file picker input on the desktop, where the native dialog is used', () => {
    setup('');
    expect(screen.queryByTestId('torrent-file-input')).toBeNull();
  });
});
