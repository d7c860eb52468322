// Pure changes of the live statistics. The optimistic actions apply these before the core
// answers; the next stats event replaces the result with the core's truth.
import type { GlobalStats, StatsMessage, TorrentId, TorrentState, TorrentSummary } from '../types';
import { isActiveDownload, isActiveSeed } from './torrentState';

export const EMPTY_STATS: GlobalStats = {
  total_download_speed: 0,
  total_upload_speed: 0,
  active_downloads: 0,
  active_seeds: 0,
  total_torrents: 0,
  torrents: [],
};

/** Recounts the active downloads and seeds from the list. */
export function recount(stats: GlobalStats): GlobalStats {
  let downloads = 0;
  let seeds = 0;
  for (const t of stats.torrents) {
    if (isActiveDownload(t.state)) downloads++;
    else if (isActiveSeed(t.state)) seeds++;
  }
  return { ...stats, active_downloads: downloads, active_seeds: seeds };
}

function resumedState(t: TorrentSummary): TorrentState {
  return t.progress >= 100 ? 'seeding' : 'initializing';
}

function mapOne(
  stats: GlobalStats,
  id: TorrentId,
  change: (t: TorrentSummary) => TorrentSummary,
): GlobalStats {
  let hit = false;
  const torrents = stats.torrents.map((t) => {
    if (t.id !== id) return t;
    hit = true;
    return change(t);
  });
  return hit ? recount({ ...stats, torrents }) : stats;
}

export function applyPause(stats: GlobalStats, id: TorrentId): GlobalStats {
  return mapOne(stats, id, (t) => ({ ...t, state: 'paused', download_speed: 0, upload_speed: 0, eta: null }));
}

export function applyResume(stats: GlobalStats, id: TorrentId): GlobalStats {
  return mapOne(stats, id, (t) => ({ ...t, state: resumedState(t) }));
}

export function applyPauseAll(stats: GlobalStats): GlobalStats {
  const torrents = stats.torrents.map((t): TorrentSummary => ({
    ...t,
    state: t.state === 'error' ? 'error' : 'paused',
    download_speed: 0,
    upload_speed: 0,
    eta: null,
  }));
  return {
    ...stats,
    torrents,
    total_download_speed: 0,
    total_upload_speed: 0,
    active_downloads: 0,
    active_seeds: 0,
  };
}

export function applyResumeAll(stats: GlobalStats): GlobalStats {
  const torrents = stats.torrents.map((t) => (t.state === 'paused' ? { ...t, state: resumedState(t) } : t));
  return recount({ ...stats, torrents });
}

export function applyRemove(stats: GlobalStats, id: TorrentId): GlobalStats {
  const torrents = stats.torrents.filter((t) => t.id !== id);
  return recount({ ...stats, torrents, total_torrents: torrents.length });
}

function mapMany(
  stats: GlobalStats,
  ids: ReadonlySet<TorrentId>,
  change: (t: TorrentSummary) => TorrentSummary,
): GlobalStats {
  let hit = false;
  const torrents = stats.torrents.map((t) => {
    if (!ids.has(t.id)) return t;
    hit = true;
    return change(t);
  });
  return hit ? recount({ ...stats, torrents }) : stats;
}

export function applyPauseMany(stats: GlobalStats, ids: ReadonlySet<TorrentId>): GlobalStats {
  return mapMany(stats, ids, (t) =>
    t.state === 'error' ? t : { ...t, state: 'paused', download_speed: 0, upload_speed: 0, eta: null },
  );
}

export function applyResumeMany(stats: GlobalStats, ids: ReadonlySet<TorrentId>): GlobalStats {
  return mapMany(stats, ids, (t) => (t.state === 'paused' ? { ...t, state: resumedState(t) } : t));
}

export function applyRemoveMany(stats: GlobalStats, ids: ReadonlySet<TorrentId>): GlobalStats {
  const torrents = stats.torrents.filter((t) => !ids.has(t.id));
  if (torrents.length === stats.torrents.length) return stats;
  return recount({ ...stats, torrents, total_torrents: torrents.length });
}

/**
 * Undoes an optimistic batch change for the ids the core refused: their rows go back to what
 * they were before (a refused delete brings the row back in its old place). The next stats
 * event replaces everything with the core's truth anyway.
 */
export function repairFailed(current: GlobalStats, before: GlobalStats, failed: ReadonlySet<TorrentId>): GlobalStats {
  if (failed.size === 0) return current;
  const now = new Map(current.torrents.map((t) => [t.id, t]));
  const torrents: TorrentSummary[] = [];
  const placed = new Set<TorrentId>();
  for (const t of before.torrents) {
    const cur = now.get(t.id);
    const row = failed.has(t.id) ? t : cur;
    if (row) {
      torrents.push(row);
      placed.add(t.id);
    }
  }
  // Rows that arrived after the change keep their order at the end.
  for (const t of current.torrents) if (!placed.has(t.id)) torrents.push(t);
  return recount({ ...current, torrents, total_torrents: torrents.length });
}

/** The list as last received, and the seq of the core's event it matches (null: none known). */
export interface StatsStore {
  stats: GlobalStats;
  seq: number | null;
}

export const EMPTY_STORE: StatsStore = { stats: EMPTY_STATS, seq: null };

/** What a stats message does to the store; `reload` asks for the whole list again. */
export interface Received {
  store: StatsStore;
  reload: boolean;
}

/** Where a message came from: the event stream, or the answer to `get_global_stats`. */
export type StatsSource = 'event' | 'answer';

function sameTotals(a: GlobalStats, b: GlobalStats): boolean {
  return (
    a.total_download_speed === b.total_download_speed &&
    a.total_upload_speed === b.total_upload_speed &&
    a.active_downloads === b.active_downloads &&
    a.active_seeds === b.active_seeds &&
    a.total_torrents === b.total_torrents
  );
}

/** Same values field by field (messages carry fresh objects even for unchanged rows). */
export function sameTorrent(a: TorrentSummary, b: TorrentSummary): boolean {
  if (a === b) return true;
  for (const k in a) {
    if (a[k as keyof TorrentSummary] !== b[k as keyof TorrentSummary]) return false;
  }
  return true;
}

function totalsOf(m: StatsMessage, torrents: TorrentSummary[]): GlobalStats {
  return {
    total_download_speed: m.total_download_speed,
    total_upload_speed: m.total_upload_speed,
    active_downloads: m.active_downloads,
    active_seeds: m.active_seeds,
    total_torrents: m.total_torrents,
    torrents,
  };
}

/**
 * The whole list from a message, keeping the row objects (and the list itself) whose values did
 * not change, so that memoised rows and everything computed from the list skip their work.
 */
function replaceAll(cur: GlobalStats, m: StatsMessage): GlobalStats {
  const old = new Map(cur.torrents.map((t) => [t.id, t]));
  let same = m.torrents.length === cur.torrents.length;
  const torrents = m.torrents.map((t, i) => {
    const prev = old.get(t.id);
    const row = prev && sameTorrent(prev, t) ? prev : t;
    if (row !== cur.torrents[i]) same = false;
    return row;
  });
  if (same && sameTotals(cur, m)) return cur;
  return totalsOf(m, same ? cur.torrents : torrents);
}

/** Changed rows replace theirs in place, new rows go to the end, removed ids leave. */
function mergeDelta(cur: GlobalStats, m: StatsMessage): GlobalStats {
  const removed = new Set(m.removed ?? []);
  const changed = new Map<TorrentId, TorrentSummary>();
  for (const t of m.torrents) changed.set(t.id, t);
  let touched = false;
  const torrents: TorrentSummary[] = [];
  for (const t of cur.torrents) {
    if (removed.has(t.id)) {
      touched = true;
      continue;
    }
    const next = changed.get(t.id);
    if (next) {
      changed.delete(t.id);
      if (!sameTorrent(t, next)) {
        torrents.push(next);
        touched = true;
        continue;
      }
    }
    torrents.push(t);
  }
  for (const t of changed.values()) {
    if (removed.has(t.id)) continue;
    torrents.push(t);
    touched = true;
  }
  if (!touched && sameTotals(cur, m)) return cur;
  return totalsOf(m, touched ? torrents : cur.torrents);
}

/**
 * Applies a stats message. A whole list (full, or no seq from an older core) replaces the list;
 * an answer older than the events already applied is stale and ignored. A delta applies only on
 * top of the event just before it: an old or repeated one is ignored, a missing one (or no known
 * base) asks for a reload, and so does a merged list whose length disagrees with the core's count.
 */
export function receiveStats(store: StatsStore, m: StatsMessage, source: StatsSource): Received {
  const keep = { store, reload: false };
  if (!m || !Array.isArray(m.torrents)) return keep;
  const seq = typeof m.seq === 'number' ? m.seq : null;
  if (seq === null || m.full !== false) {
    if (source === 'answer' && seq !== null && store.seq !== null && seq < store.seq) return keep;
    return { store: { stats: replaceAll(store.stats, m), seq }, reload: false };
  }
  if (store.seq !== null && seq <= store.seq) return keep;
  if (store.seq === null || seq > store.seq + 1) return { store, reload: true };
  const stats = mergeDelta(store.stats, m);
  return { store: { stats, seq }, reload: stats.torrents.length !== stats.total_torrents };
}
