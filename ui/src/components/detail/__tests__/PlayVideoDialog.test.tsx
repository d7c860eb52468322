import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { setTransport } from '../../../bridge';
import { PLAY_IN_PAGE_EVENT } from '../../../bridge/events';
import { fakeTransport } from '../../../test/fakeTransport';
import { torrent } from '../../../test/fixtures';
import type { TorrentDetail } from '../../../types';
import { PlayVideoDialog } from '../PlayVideoDialog';

const detail: TorrentDetail = {
  summary: torrent({ id: 3, name: 'Film' }),
  files: [{ id: 0, filename: 'Film\\movie.webm', length: 100, progress_bytes: 10, included: true, is_video: true }],
  pieces_total: 1,
  pieces_completed: 0,
  piece_length: 100,
  piece_states: [false],
  trackers: [],
  peers: [],
};

afterEach(() => setTransport(null));

describe('PlayVideoDialog', () => {
  it.each(['desktop', 'http'] as const)('plays here over the stream address (%s)', async (kind) => {
    const fake = fakeTransport(
      {
        get_torrent_detail: () => detail,
        get_stream_url: ({ id, fileId }) => `/stream/${id}/${fileId}/movie.webm`,
        play_video: () => null,
      },
      kind,
    );
    setTransport(fake.transport);
    render(<PlayVideoDialog torrentId={3} torrentName="Film" onClose={vi.fn()} />);
    await act(async () => {});
    fireEvent.click(screen.getByTestId('play-here-0'));
    await act(async () => {});
    const video = screen.getByTestId('stream-player') as HTMLVideoElement;
    expect(video.getAttribute('src')).toBe('/stream/3/0/movie.webm');

    // A format the web view cannot decode: said in the page's language, with the
    // external player offered where there is one.
    fireEvent.error(video);
    expect(screen.getByRole('alert').textContent).toContain('This video format cannot be played here.');
    const external = screen.queryByRole('button', { name: 'Open in player' });
    expect(Boolean(external)).toBe(kind === 'desktop');
    if (external) {
      fireEvent.click(external);
      await act(async () => {});
      expect(fake.calls.some((c) => c.command === 'play_video')).toBe(true);
    }
  });

  it('opens the player when the core sends a partly downloaded video back to the page', async () => {
    const fake = fakeTransport({ get_torrent_detail: () => detail });
    setTransport(fake.transport);
    render(<PlayVideoDialog torrentId={3} torrentName="Film" onClose={vi.fn()} />);
    await act(async () => {});
    await act(async () => fake.emit(PLAY_IN_PAGE_EVENT, { id: 9, fileId: 0, url: 'http://127.0.0.1:1/t/stream/9/0/x' }));
    expect(screen.queryByTestId('stream-player')).toBeNull();
    await act(async () => fake.emit(PLAY_IN_PAGE_EVENT, { id: 3, fileId: 0, url: 'http://127.0.0.1:1/t/stream/3/0/x' }));
    expect(screen.getByTestId('stream-player').getAttribute('src')).toBe('http://127.0.0.1:1/t/stream/3/0/x');
  });
});
