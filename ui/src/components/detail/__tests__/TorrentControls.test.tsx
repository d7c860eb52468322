import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { setTransport } from '../../../bridge';
import { getTexts } from '../../../i18n/texts';
import { fakeTransport } from '../../../test/fakeTransport';
import { torrent } from '../../../test/fixtures';
import type { FileInfoItem, TorrentDetail } from '../../../types';
import { parseLimit } from '../../../state/torrentControls';
import { FilePrioritySelect } from '../FilePrioritySelect';
import { TorrentLimits } from '../TorrentLimits';
import { TrackersTab, editableTrackers } from '../TrackersTab';

const t = getTexts('en');

const detail = (over: Partial<TorrentDetail> = {}): TorrentDetail => ({
  summary: torrent({ id: 7 }),
  files: [],
  pieces_total: 0,
  pieces_completed: 0,
  piece_length: 0,
  piece_states: [],
  trackers: [],
  peers: [],
  ...over,
});

afterEach(() => setTransport(null));

describe('parseLimit', () => {
  it.each([
    ['', null],
    ['  ', null],
    ['0', null],
    ['-3', null],
    ['1.5', null],
    ['abc', null],
    ['250', 250],
    [' 40 ', 40],
  ] as const)('%j -> %j', (text, expected) => expect(parseLimit(text)).toBe(expected));
});

describe('TorrentLimits', () => {
  it('shows the current limits, sends empty as none and reports the outcome', async () => {
    const fake = fakeTransport({ set_torrent_limits: () => null });
    setTransport(fake.transport);
    render(<TorrentLimits t={t} detail={detail({ download_limit_kib: 300, upload_limit_kib: null })} />);
    const down = screen.getByLabelText(t.downLimitKiB) as HTMLInputElement;
    const up = screen.getByLabelText(t.upLimitKiB) as HTMLInputElement;
    expect([down.value, up.value]).toEqual(['300', '']);
    fireEvent.change(down, { target: { value: '' } });
    fireEvent.change(up, { target: { value: '64' } });
    fireEvent.click(screen.getByText(t.applyLimits));
    await screen.findByText(t.limitsSaved);
    expect(fake.calls[fake.calls.length - 1]).toEqual({
      command: 'set_torrent_limits',
      args: { id: 7, downloadKiB: null, uploadKiB: 64 },
    });
  });

  it('shows why the last move failed', () => {
    render(<TorrentLimits t={t} detail={detail({ move_error: 'Not a directory' })} />);
    expect(screen.getByRole('alert').textContent).toBe(`${t.lastMoveFailed}: Not a directory`);
  });
});

describe('FilePrioritySelect', () => {
  const file = (over: Partial<FileInfoItem>): FileInfoItem => ({
    id: 2,
    filename: 'a.bin',
    length: 1,
    progress_bytes: 0,
    included: true,
    is_video: false,
    ...over,
  });

  it.each([
    [{ priority: 'high' as const }, 'high'],
    [{ included: false }, 'skip'],
    [{}, 'normal'],
  ])('starts from %j', (over, value) => {
    render(<FilePrioritySelect t={t} torrentId={7} file={file(over)} />);
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe(value);
  });

  it('sends one [fileId, priority] pair and reports a refusal', async () => {
    const fake = fakeTransport({
      set_file_priorities: () => Promise.reject('Torrent metadata not available yet'),
    });
    setTransport(fake.transport);
    const errors: string[] = [];
    render(<FilePrioritySelect t={t} torrentId={7} file={file({})} onError={(e) => errors.push(e)} />);
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'low' } });
    await waitFor(() => expect(errors).toEqual(['Torrent metadata not available yet']));
    expect(fake.calls[0]).toEqual({ command: 'set_file_priorities', args: { id: 7, priorities: [[2, 'low']] } });
  });
});

describe('TrackersTab', () => {
  const rows = [
    { url: 'DHT (Mainline Kademlia)', status: 'Disabled', tier: null },
    { url: 'http://127.0.0.1:1/announce', status: 'Working', tier: 0 },
    { url: 'udp://127.0.0.1:2/announce', status: 'Not contacted yet', tier: 1 },
  ];

  it('edits only the torrent own trackers: edit, remove, add with the next tier, save', async () => {
    expect(editableTrackers(rows)).toEqual([
      { url: 'http://127.0.0.1:1/announce', tier: 0 },
      { url: 'udp://127.0.0.1:2/announce', tier: 1 },
    ]);
    const fake = fakeTransport({ set_torrent_trackers: () => null });
    setTransport(fake.transport);
    render(<TrackersTab t={t} trackers={rows} torrentId={7} />);
    fireEvent.click(screen.getByText(t.editTracker));
    fireEvent.change(screen.getByLabelText(`${t.trackerUrlHeader} 1`), {
      target: { value: 'https://127.0.0.1:3/announce' },
    });
    fireEvent.click(screen.getByLabelText(`${t.removeTracker} udp://127.0.0.1:2/announce`));
    const add = screen.getByLabelText(t.addTracker);
    fireEvent.change(add, { target: { value: 'udp://127.0.0.1:4/announce' } });
    fireEvent.keyDown(add, { key: 'Enter' });
    fireEvent.click(screen.getByText(t.saveTrackers));
    await screen.findByText(t.trackersSaved);
    expect(fake.calls[0]).toEqual({
      command: 'set_torrent_trackers',
      args: {
        id: 7,
        trackers: [
          { url: 'https://127.0.0.1:3/announce', tier: 0 },
          { url: 'udp://127.0.0.1:4/announce', tier: 1 },
        ],
      },
    });
  });

  it('keeps the editor open with the core error when the list is refused', async () => {
    setTransport(fakeTransport({ set_torrent_trackers: () => Promise.reject('Invalid tracker URL: x') }).transport);
    render(<TrackersTab t={t} trackers={rows} torrentId={7} />);
    fireEvent.click(screen.getByText(t.editTracker));
    fireEvent.click(screen.getByText(t.saveTrackers));
    await screen.findByText('Invalid tracker URL: x');
    expect(screen.getByText(t.saveTrackers)).toBeTruthy();
  });
});
