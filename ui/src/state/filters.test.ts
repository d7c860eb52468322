import { describe, expect, it } from 'vitest';
import { filterCounts, filterTorrents } from './filters';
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
  ];

  it('counts over the whole list, a torrent may match several filters', () => {
    expect(filterCounts(list)).toEqual({ all: 7, downloading: 3, seeding: 1, completed: 2, paused: 2, error: 2 });
  });

  it.each([
    ['all', [1, 2, 3, 4, 5, 6, 7]],
    ['downloading', [1, 2, 6]],
    ['seeding', [3]],
    ['completed', [3, 4]],
    ['paused', [4, 7]],
    ['error', [5, 6]],
  ] as const)('%s keeps the core order', (filter, ids) => {
    expect(filterTorrents(list, filter).map((t) => t.id)).toEqual(ids);
  });
});
