// What the list shows: the rows matching the search text, in the order the user chose.
import type { TorrentSummary } from '../types';

/** Lower case without accents, so "pelicula" finds "Película". */
export function foldText(s: string): string {
  return s.normalize('NFD').replace(/\p{M}/gu, '').toLocaleLowerCase();
}

// Names come back every second; fold each once.
const folded = new Map<string, string>();
function foldName(name: string): string {
  let f = folded.get(name);
  if (f === undefined) {
    if (folded.size > 50_000) folded.clear();
    f = foldText(name);
    folded.set(name, f);
  }
  return f;
}

export function searchTorrents(list: TorrentSummary[], query: string): TorrentSummary[] {
  const q = foldText(query.trim());
  if (q === '') return list;
  return list.filter((t) => foldName(t.name).includes(q));
}

export type SortKey = 'name' | 'size' | 'status' | 'progress' | 'down' | 'up' | 'eta' | 'peers' | 'ratio';
export interface SortSpec {
  key: SortKey;
  desc: boolean;
}

export const SORT_KEYS: readonly SortKey[] = ['name', 'size', 'status', 'progress', 'down', 'up', 'eta', 'peers', 'ratio'];
export const DEFAULT_SORT: SortSpec = { key: 'name', desc: false };
export const SORT_STORAGE_KEY = 'skelvan.sort';

// "Episode 2" before "Episode 10"; case and accents only break ties.
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** Seconds left in an ETA text such as "1h 2m 3s" or "2d 4h"; no ETA sorts last. */
export function etaSeconds(eta: string | null): number {
  if (!eta || eta.trim() === '') return Number.POSITIVE_INFINITY;
  const units: Record<string, number> = { d: 86400, h: 3600, m: 60, s: 1 };
  let total = 0;
  let seen = false;
  for (const m of eta.matchAll(/(\d+(?:\.\d+)?)\s*([dhms])/g)) {
    total += Number(m[1]) * units[m[2]];
    seen = true;
  }
  return seen ? total : Number.POSITIVE_INFINITY;
}

const STATE_ORDER: Record<string, number> = {
  downloading: 0,
  seeding: 1,
  initializing: 2,
  paused: 3,
  error: 4,
  queued: 5,
};

function keyValue(t: TorrentSummary, key: Exclude<SortKey, 'name'>): number {
  switch (key) {
    case 'size':
      return t.total_bytes;
    case 'status':
      return STATE_ORDER[t.state] ?? 6;
    case 'progress':
      return t.progress;
    case 'down':
      return t.download_speed;
    case 'up':
      return t.upload_speed;
    case 'eta':
      return etaSeconds(t.eta);
    case 'peers':
      return t.peers_connected;
    case 'ratio':
      return t.ratio;
  }
}

/** Each torrent's place in natural name order (ties by id): sorting then compares numbers. */
export function nameRanks(list: readonly TorrentSummary[]): Map<number, number> {
  const byName = list.slice().sort((a, b) => collator.compare(a.name, b.name) || a.id - b.id);
  return new Map(byName.map((t, i) => [t.id, i]));
}

/**
 * A sorted copy. Ties fall back to the name order (never reversed), so rows with equal values
 * keep their places while the values change every second. `ranks` from `nameRanks` may be
 * passed in so that a list whose names did not change is not collated again.
 */
export function sortTorrents(
  list: readonly TorrentSummary[],
  sort: SortSpec,
  ranks: Map<number, number> = nameRanks(list),
): TorrentSummary[] {
  const dir = sort.desc ? -1 : 1;
  const rank = (t: TorrentSummary) => ranks.get(t.id) ?? Number.MAX_SAFE_INTEGER;
  const out = list.slice();
  if (sort.key === 'name') {
    out.sort((a, b) => dir * (rank(a) - rank(b)));
  } else {
    const key = sort.key;
    out.sort((a, b) => {
      const va = keyValue(a, key);
      const vb = keyValue(b, key);
      if (va !== vb) return va < vb ? -dir : dir;
      return rank(a) - rank(b);
    });
  }
  return out;
}

/** Clicking a header: a new key sorts ascending, the same key reverses. */
export function nextSort(cur: SortSpec, key: SortKey): SortSpec {
  return cur.key === key ? { key, desc: !cur.desc } : { key, desc: false };
}

export function loadSort(storage: Pick<Storage, 'getItem'> | undefined): SortSpec {
  try {
    const raw = storage?.getItem(SORT_STORAGE_KEY);
    if (!raw) return DEFAULT_SORT;
    const v = JSON.parse(raw) as Partial<SortSpec>;
    if (typeof v.key === 'string' && (SORT_KEYS as string[]).includes(v.key) && typeof v.desc === 'boolean') {
      return { key: v.key as SortKey, desc: v.desc };
    }
  } catch {
    // A damaged value falls back to the default order.
  }
  return DEFAULT_SORT;
}

export function saveSort(storage: Pick<Storage, 'setItem'> | undefined, sort: SortSpec): void {
  try {
    storage?.setItem(SORT_STORAGE_KEY, JSON.stringify(sort));
  } catch {
    // Storage full or refused: the order lasts for this session only.
  }
}
