import { describe, expect, it } from 'vitest';
import { filterCounts, filterTorrents, warningOnlyCount } from './filters';
import { torrent } from '../test/fixtures';

describe('list filters', () => {
  const list = [
    torrent({ id: 1, state: 'downloading', progress: 10 }),
    torrent({ id: 2, state: 'initializing', progress: 0 }),
    torrent({ id: 3, state: 'seeding', progress: 100 }),
    torrent({ id: 4, state: 'paused', progress: 100 }),
    torrent({ id: 5, state: 'error', progress: 3 }),
    torrent({ id: 6, state: 'downloading', progress: 50, error: 'tracker said no' }),
    torrent({ id: 7, state: 'paused', progress: 20, error: '' }),
    torrent({ id: 8, state: 'downloading', progress: 5, stalled: true }),
    torrent({ id: 9, state: 'downloading', progress: 5, tracker_warning: 'Connection refused' }),
    torrent({ id: 10, state: 'error', progress: 5, stalled: true }),
    torrent({ id: 11, state: 'seeding', progress: 100, stalled: false, tracker_warning: null }),
  ];

  it('counts over the whole list, a torrent may match several filters', () => {
    expect(filterCounts(list)).toEqual({ all: 11, downloading: 5, seeding: 2, completed: 3, paused: 2, error: 5 });
    // Torrent 10 is an error that is also stalled: it counts as an error.
    expect(warningOnlyCount(list)).toBe(2);
  });

  it.each([
    ['all', [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]],
    ['downloading', [1, 2, 6, 8, 9]],
    ['seeding', [3, 11]],
    ['completed', [3, 4, 11]],
    ['paused', [4, 7]],
    ['error', [5, 6, 8, 9, 10]],
  ] as const)('%s keeps the core order', (filter, ids) => {
    expect(filterTorrents(list, filter).map((t) => t.id)).toEqual(ids);
  });
});
