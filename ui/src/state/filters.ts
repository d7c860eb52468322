// The list filters, shared by the sidebar (counts) and App (the rows shown).
import type { TorrentSummary } from '../types';
import type { TextKey } from '../i18n/texts';
import { isActiveDownload, isActiveSeed } from './torrentState';

export type FilterId = 'all' | 'downloading' | 'seeding' | 'completed' | 'paused' | 'error';

export const FILTERS: readonly { id: FilterId; label: TextKey }[] = [
  { id: 'all', label: 'allTransfers' },
  { id: 'downloading', label: 'downloading' },
  { id: 'seeding', label: 'seeding' },
  { id: 'completed', label: 'completed' },
  { id: 'paused', label: 'paused' },
  { id: 'error', label: 'errors' },
];

/** Not an error, but something the user should look at: a stalled download or failing trackers. */
export function hasWarning(t: TorrentSummary): boolean {
  return t.stalled === true || (typeof t.tracker_warning === 'string' && t.tracker_warning !== '');
}

function hasError(t: TorrentSummary): boolean {
  return t.state === 'error' || (typeof t.error === 'string' && t.error !== '');
}

export function matchesFilter(t: TorrentSummary, filter: FilterId): boolean {
  switch (filter) {
    case 'all':
      return true;
    case 'downloading':
      return isActiveDownload(t.state);
    case 'seeding':
      return isActiveSeed(t.state);
    case 'completed':
      return t.progress >= 100;
    case 'paused':
      return t.state === 'paused';
    case 'error':
      return hasError(t) || hasWarning(t);
  }
}

export function filterTorrents(list: TorrentSummary[], filter: FilterId): TorrentSummary[] {
  return filter === 'all' ? list : list.filter((t) => matchesFilter(t, filter));
}

export function filterCounts(list: TorrentSummary[]): Record<FilterId, number> {
  const counts: Record<FilterId, number> = { all: 0, downloading: 0, seeding: 0, completed: 0, paused: 0, error: 0 };
  for (const t of list) {
    for (const f of FILTERS) if (matchesFilter(t, f.id)) counts[f.id]++;
  }
  return counts;
}

/** Of the torrents the Errors filter lists, those there only for a warning. */
export function warningOnlyCount(list: TorrentSummary[]): number {
  let n = 0;
  for (const t of list) if (!hasError(t) && hasWarning(t)) n++;
  return n;
}
