import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { setTransport } from '../../../bridge';
import { fakeTransport } from '../../../test/fakeTransport';
import { torrent } from '../../../test/fixtures';
import type { TorrentDetail } from '../../../types';
import { DetailPanel } from '../DetailPanel';

const detail = (id: number, name: string): TorrentDetail => ({
  summary: torrent({ id, name, info_hash: String(id).repeat(40).slice(0, 40) }),
  files: [
    { id: 0, filename: 'a.mkv', length: 10, progress_bytes: 5, included: true, is_video: true },
    { id: 1, filename: 'b.txt', length: 10, progress_bytes: 0, included: false, is_video: false },
  ],
  pieces_total: 4,
  pieces_completed: 1,
  piece_length: 8,
  piece_states: [true, false, false, false],
  trackers: [],
  peers: [],
});

afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

describe('DetailPanel', () => {
  it('polls every second, drops answers for a torrent no longer shown, and refreshes after saving files', async () => {
    vi.useFakeTimers();
    const pending: { id: number; resolve: (d: TorrentDetail) => void }[] = [];
    const fake = fakeTransport({
      get_torrent_detail: ({ id }) => new Promise<TorrentDetail>((resolve) => pending.push({ id: id as number, resolve })),
      update_torrent_files: () => null,
    });
    setTransport(fake.transport);
    const polls = () => fake.calls.filter((c) => c.command === 'get_torrent_detail').length;
    const props = { language: 'en', onClose: vi.fn(), onOpenFolder: vi.fn() };
    const { rerender } = render(<DetailPanel torrentId={1} {...props} />);
    expect(screen.getByText('Loading transfer details...')).toBeTruthy();
    expect(polls()).toBe(1);

    await act(async () => pending.shift()!.resolve(detail(1, 'First')));
    expect(screen.getByText('Files (1/2)')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(polls()).toBe(2);

    // The answer for torrent 1 arrives after the panel switched to torrent 2: dropped.
    rerender(<DetailPanel torrentId={2} {...props} />);
    const [late, fresh] = pending.splice(0, 2);
    expect([late.id, fresh.id]).toEqual([1, 2]);
    await act(async () => fresh.resolve(detail(2, 'Second')));
    await act(async () => late.resolve(detail(1, 'Stale')));
    fireEvent.click(screen.getByRole('tab', { name: /Files/ }));
    fireEvent.click(screen.getByRole('button', { name: /Edit Files/ }));
    expect(screen.getByText('Second')).toBeTruthy();

    const before = polls();
    fireEvent.click(screen.getByRole('button', { name: /Save Selection/ }));
    await act(async () => {});
    expect(fake.calls.find((c) => c.command === 'update_torrent_files')!.args).toEqual({ id: 2, selectedFiles: [0] });
    expect(polls()).toBe(before + 1);
    expect(screen.queryByText('Second')).toBeNull();
  });
});
