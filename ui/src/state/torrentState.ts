// The page's one reading of a torrent's state: what counts as an active download or seed, and
// what a Resume applies to. The core counts its totals with the same rule.
import type { TorrentState } from '../types';

/** Downloading, or getting ready to (checking files, fetching a magnet's metadata). */
export function isActiveDownload(state: TorrentState): boolean {
  return state === 'downloading' || state === 'initializing';
}

export function isActiveSeed(state: TorrentState): boolean {
  return state === 'seeding';
}

/** Stopped by the user or by an error; a resume starts it again (and clears the error). */
export function isResumable(state: TorrentState): boolean {
  return state === 'paused' || state === 'error';
}
