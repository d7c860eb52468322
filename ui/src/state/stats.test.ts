import { describe, expect, it } from 'vitest';
import { applyPause, applyPauseAll, applyRemove, applyResume, applyResumeAll } from './stats';
import { stats, torrent } from '../test/fixtures';

const base = () =>
  stats([
    torrent({ id: 1, state: 'downloading', progress: 40 }),
    torrent({ id: 2, state: 'seeding', progress: 100 }),
    torrent({ id: 3, state: 'paused', progress: 100, download_speed: 0, upload_speed: 0, eta: null }),
    torrent({ id: 4, state: 'paused', progress: 12, download_speed: 0, upload_speed: 0, eta: null }),
    torrent({ id: 5, state: 'error', progress: 5 }),
  ]);

const states = (s: ReturnType<typeof base>) => s.torrents.map((t) => t.state);

describe('optimistic stats changes', () => {
  it('pause sets paused, zero speeds and no eta, and recounts', () => {
    const s = applyPause(base(), 1);
    expect(s.torrents[0]).toMatchObject({ state: 'paused', download_speed: 0, upload_speed: 0, eta: null });
    expect(s.active_downloads).toBe(0);
    expect(s.active_seeds).toBe(1);
  });

  it.each([
    [3, 'seeding'],
    [4, 'initializing'],
  ])('resume of torrent %i shows %s', (id, expected) => {
    const s = applyResume(base(), id);
    expect(s.torrents.find((t) => t.id === id)!.state).toBe(expected);
  });

  it('pause all keeps errors, zeroes the totals', () => {
    const s = applyPauseAll(base());
    expect(states(s)).toEqual(['paused', 'paused', 'paused', 'paused', 'error']);
    expect(s.torrents.every((t) => t.download_speed === 0 && t.upload_speed === 0 && t.eta === null)).toBe(true);
    expect(s).toMatchObject({ total_download_speed: 0, total_upload_speed: 0, active_downloads: 0, active_seeds: 0 });
  });

  it('resume all only touches paused torrents', () => {
    const s = applyResumeAll(base());
    expect(states(s)).toEqual(['downloading', 'seeding', 'seeding', 'initializing', 'error']);
    expect(s.active_downloads).toBe(2);
    expect(s.active_seeds).toBe(2);
  });

  it('remove drops the torrent and updates the totals', () => {
    const s = applyRemove(base(), 2);
    expect(s.torrents.map((t) => t.id)).toEqual([1, 3, 4, 5]);
    expect(s.total_torrents).toBe(4);
    expect(s.active_seeds).toBe(0);
  });

  it('leaves the input untouched and ignores unknown ids', () => {
    const before = base();
    const copy = JSON.parse(JSON.stringify(before));
    applyPauseAll(before);
    applyRemove(before, 1);
    expect(before).toEqual(copy);
    expect(applyPause(before, 99)).toBe(before);
  });
});
