import { describe, expect, it } from 'vitest';
import {
  DEFAULT_SORT,
  etaSeconds,
  loadSort,
  nextSort,
  saveSort,
  searchTorrents,
  sortTorrents,
  type SortSpec,
} from './listView';
import { torrent } from '../test/fixtures';

const names = (list: { name: string }[]) => list.map((t) => t.name);

describe('search', () => {
  const list = ['Película de verano', 'PELICULA 2', 'Ñandú.mkv', 'Crème Brûlée', 'Other'].map((name, i) =>
    torrent({ id: i + 1, name }),
  );
  it.each([
    ['pelicula', ['Película de verano', 'PELICULA 2']],
    ['PELÍCULA', ['Película de verano', 'PELICULA 2']],
    ['nandu', ['Ñandú.mkv']],
    ['creme brulee', ['Crème Brûlée']],
    ['  other ', ['Other']],
    ['', names(list)],
    ['zzz', []],
  ])('%j finds %j', (q, expected) => {
    expect(names(searchTorrents(list, q))).toEqual(expected);
  });
});

describe('sort', () => {
  it('orders names naturally, ignoring case, and reverses', () => {
    const list = ['Episode 10', 'episode 2', 'Episode 1', 'Alpha'].map((name, i) => torrent({ id: i + 1, name }));
    expect(names(sortTorrents(list, { key: 'name', desc: false }))).toEqual(['Alpha', 'Episode 1', 'episode 2', 'Episode 10']);
    expect(names(sortTorrents(list, { key: 'name', desc: true }))).toEqual(['Episode 10', 'episode 2', 'Episode 1', 'Alpha']);
  });

  it.each<[SortSpec, number[]]>([
    [{ key: 'size', desc: false }, [3, 1, 2, 4]],
    [{ key: 'size', desc: true }, [2, 4, 1, 3]],
    [{ key: 'down', desc: true }, [4, 1, 2, 3]],
    [{ key: 'eta', desc: false }, [1, 2, 4, 3]],
    [{ key: 'status', desc: false }, [2, 4, 1, 3]],
  ])('%j gives %j, ties in name order both ways', (spec, ids) => {
    const list = [
      torrent({ id: 1, name: 'b', total_bytes: 10, download_speed: 5, eta: '59s', state: 'seeding' }),
      torrent({ id: 2, name: 'c', total_bytes: 30, download_speed: 5, eta: '1m 0s', state: 'downloading' }),
      torrent({ id: 3, name: 'a', total_bytes: 5, download_speed: 0, eta: null, state: 'paused' }),
      torrent({ id: 4, name: 'd', total_bytes: 30, download_speed: 9, eta: '2h 1m', state: 'downloading' }),
    ];
    expect(sortTorrents(list, spec).map((t) => t.id)).toEqual(ids);
  });

  it('keeps tied rows in place while values change and the core reorders its list', () => {
    const tick = (n: number) =>
      [5, 3, 9, 1].map((id) => torrent({ id, name: 'same', progress: 50, download_speed: n * id }));
    const first = sortTorrents(tick(1), { key: 'progress', desc: true }).map((t) => t.id);
    const later = sortTorrents(tick(2).reverse(), { key: 'progress', desc: true }).map((t) => t.id);
    expect(first).toEqual([1, 3, 5, 9]);
    expect(later).toEqual(first);
  });

  it.each([
    ['5m 10s', 310],
    ['2h 3m', 7380],
    ['45s', 45],
    ['', Infinity],
    [null, Infinity],
  ])('ETA %j is %d seconds', (eta, s) => expect(etaSeconds(eta)).toBe(s));

  it('a second click reverses, a new column starts ascending; the choice is stored', () => {
    expect(nextSort({ key: 'size', desc: false }, 'size')).toEqual({ key: 'size', desc: true });
    expect(nextSort({ key: 'size', desc: true }, 'ratio')).toEqual({ key: 'ratio', desc: false });
    const mem = new Map<string, string>();
    const storage = { getItem: (k: string) => mem.get(k) ?? null, setItem: (k: string, v: string) => void mem.set(k, v) };
    saveSort(storage, { key: 'eta', desc: true });
    expect(loadSort(storage)).toEqual({ key: 'eta', desc: true });
    for (const bad of ['{', '{"key":"colour","desc":true}', '{"key":"size"}']) {
      mem.set('skelvan.sort', bad);
      expect(loadSort(storage)).toEqual(DEFAULT_SORT);
    }
  });
});
