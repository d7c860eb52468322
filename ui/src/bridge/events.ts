// Names of the events the core sends to the page. The core spells the same names in
// src/models/events.hpp; change both together.

/** The global statistics (`GlobalStats`): once a second, and at once after a command changes a torrent. */
export const STATS_EVENT = 'torrent://stats';

/** A magnet link or .torrent path handed to the app from outside (a second start, a file association). */
export const OPEN_SOURCE_EVENT = 'skelvan://open-source';

/** A partly downloaded video to play in the page's own player: `{ id, fileId, url }`. */
export const PLAY_IN_PAGE_EVENT = 'skelvan://play-in-page';
