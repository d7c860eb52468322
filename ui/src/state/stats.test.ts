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
  receiveStats,
  repairFailed,
  type StatsSource,
  type StatsStore,
} from './stats';
import type { StatsMessage, TorrentSummary } from '../types';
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

describe('receiving stats messages', () => {
  const rows = () => [1, 2, 3].map((id) => torrent({ id, state: 'paused', download_speed: 0, upload_speed: 0 }));
  const held = (seq: number | null): StatsStore => ({ stats: stats(rows()), seq });
  const msg = (torrents: TorrentSummary[], over: Partial<StatsMessage> = {}): StatsMessage => ({
    ...stats(torrents),
    ...over,
  });
  const changed2 = () => torrent({ id: 2, state: 'downloading' });

  it.each<[string, number | null, StatsMessage, StatsSource, number[] | 'same', number | null, boolean]>([
    ['a full event replaces, whatever its seq', 5, msg([torrent({ id: 7 })], { seq: 40, full: true }), 'event', [7], 40, false],
    ['an event without seq (older core) replaces', 5, msg([torrent({ id: 7 })]), 'event', [7], null, false],
    ['a full answer starts the count', null, msg(rows(), { seq: 3, full: true, removed: [] }), 'answer', [1, 2, 3], 3, false],
    ['an answer older than the events held is stale', 5, msg([torrent({ id: 7 })], { seq: 4, full: true }), 'answer', 'same', 5, false],
    [
      'the next delta merges: changed in place, new at the end, removed dropped',
      5,
      msg([torrent({ id: 4 }), changed2()], { seq: 6, full: false, removed: [1], total_torrents: 3 }),
      'event',
      [2, 3, 4],
      6,
      false,
    ],
    ['a repeated delta is ignored', 5, msg([changed2()], { seq: 5, full: false, total_torrents: 3 }), 'event', 'same', 5, false],
    ['an older delta is ignored', 5, msg([changed2()], { seq: 2, full: false, total_torrents: 3 }), 'event', 'same', 5, false],
    ['a gap asks for the whole list', 5, msg([changed2()], { seq: 7, full: false, total_torrents: 3 }), 'event', 'same', 5, true],
    ['a delta with no base asks for the whole list', null, msg([changed2()], { seq: 6, full: false }), 'event', 'same', null, true],
    [
      'a merged count that disagrees with the core asks for the whole list',
      5,
      msg([changed2()], { seq: 6, full: false, total_torrents: 4 }),
      'event',
      [1, 2, 3],
      6,
      true,
    ],
    ['a message without a list is ignored', 5, { seq: 6 } as StatsMessage, 'event', 'same', 5, false],
  ])('%s', (_, seq, m, source, ids, expectedSeq, reload) => {
    const store = held(seq);
    const out = receiveStats(store, m, source);
    if (ids === 'same') expect(out.store.stats).toBe(store.stats);
    else expect(out.store.stats.torrents.map((t) => t.id)).toEqual(ids);
    expect(out.store.seq).toBe(expectedSeq);
    expect(out.reload).toBe(reload);
  });

  it('a delta takes the totals and replaces only the changed row objects', () => {
    const store = held(5);
    const { store: next } = receiveStats(
      store,
      msg([changed2()], { seq: 6, full: false, total_torrents: 3, total_download_speed: 77, active_downloads: 1 }),
      'event',
    );
    expect(next.stats).toMatchObject({ total_download_speed: 77, active_downloads: 1, total_torrents: 3 });
    expect(next.stats.torrents[1].state).toBe('downloading');
    expect(next.stats.torrents[0]).toBe(store.stats.torrents[0]);
    expect(next.stats.torrents[2]).toBe(store.stats.torrents[2]);
  });

  it.each<[string, StatsMessage]>([
    ['a full list', msg(rows(), { seq: 6, full: true })],
    ['a list without seq', msg(rows())],
    ['a delta', msg([torrent({ id: 2, state: 'paused', download_speed: 0, upload_speed: 0 })], { seq: 6, full: false, total_torrents: 3 })],
  ])('%s whose values did not change keeps the same list object', (_, m) => {
    const store = held(5);
    expect(receiveStats(store, m, 'event').store.stats).toBe(store.stats);
  });

  it('a full list keeps the objects of unchanged rows', () => {
    const store = held(5);
    const { store: next } = receiveStats(store, msg([...rows().slice(0, 1), changed2(), rows()[2]], { seq: 6, full: true }), 'event');
    expect(next.stats.torrents.map((t) => t === store.stats.torrents[t.id - 1])).toEqual([true, false, true]);
  });
});
