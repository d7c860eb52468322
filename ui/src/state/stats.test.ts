import { describe, expect, it } from 'vitest';
import {
  applyPause,
  applyPauseAll,
  applyPauseMany,
  applyRemove,
  applyRemoveMany,
  applyResume,
  applyResumeAll,
  applyResumeMany,
  repairFailed,
} from './stats';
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

describe('batch changes and repair', () => {
  it.each([
    ['pause', applyPauseMany, [1, 2, 5], ['paused', 'paused', 'paused', 'paused', 'error'], 0, 0],
    ['resume', applyResumeMany, [1, 3, 4], ['downloading', 'seeding', 'seeding', 'initializing', 'error'], 2, 2],
  ] as const)('%s of some ids touches only those it can change', (_, apply, ids, expected, downloads, seeds) => {
    const s = apply(base(), new Set(ids));
    expect(states(s)).toEqual(expected);
    expect([s.active_downloads, s.active_seeds]).toEqual([downloads, seeds]);
  });

  it.each([
    ['pause', applyPauseMany],
    ['resume', applyResumeMany],
    ['delete', applyRemoveMany],
  ] as const)('a refused %s puts the refused rows back as they were, in place', (_, apply) => {
    const before = base();
    const after = apply(before, new Set([1, 3, 4]));
    const repaired = repairFailed(after, before, new Set([3, 4]));
    expect(repaired.torrents.map((t) => t.id)).toEqual(after.torrents.some((t) => t.id === 1) ? [1, 2, 3, 4, 5] : [2, 3, 4, 5]);
    expect(repaired.torrents.find((t) => t.id === 3)).toEqual(before.torrents[2]);
    expect(repaired.torrents.find((t) => t.id === 4)).toEqual(before.torrents[3]);
    expect(repaired.total_torrents).toBe(repaired.torrents.length);
    expect(repairFailed(after, before, new Set())).toBe(after);
  });

  it('repair keeps rows that arrived after the change', () => {
    const before = base();
    const after = applyRemoveMany(before, new Set([2]));
    const withNew = { ...after, torrents: [...after.torrents, torrent({ id: 9 })] };
    expect(repairFailed(withNew, before, new Set([2])).torrents.map((t) => t.id)).toEqual([1, 2, 3, 4, 5, 9]);
  });
});
