// Pure changes of the live statistics. The optimistic actions apply these before the core
// answers; the next stats event replaces the result with the core's truth.
import type { GlobalStats, TorrentId, TorrentState, TorrentSummary } from '../types';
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
