// Release notes of the About tab, newest first. Text between backticks is shown as code.

export interface Release {
  version: string;
  notes: string[];
}

export const RELEASES: readonly Release[] = [
  {
    version: 'v0.6',
    notes: [
      'Help & Support tab: send a message with screenshots and redacted `skelvan.log` diagnostics',
      'Per-file piece map with the new Split by Files view',
      'Video playback dialog listing every playable file with its progress',
      'External media player setting, with the system player as fallback',
      'Sequential download and first/last piece priority for smoother streaming',
      'Light theme with live preview in the settings',
    ],
  },
  {
    version: 'v0.5',
    notes: [
      'Edit the file selection of a torrent that is already downloading',
      'Global master tracker list, editable and restorable from the settings',
      'Peers tab grouped into active, connecting and discovered candidates',
      'Tracker status colours for working and idle announces',
      'Right-click menu on torrents and on the empty list',
      'Spanish translation of the whole interface',
      'Faster detail refresh through `get_torrent_detail`',
    ],
  },
  {
    version: 'v0.4',
    notes: [
      'Add dialog previews the torrent and lets you choose its files',
      'Start paused option when adding a torrent',
      'Drag and drop `.torrent` files and magnet links onto the window',
      'Each torrent now downloads into a folder of its own',
    ],
  },
  {
    version: 'v0.3',
    notes: [
      'Close to tray and a tray menu with Pause All and Resume All',
      'Desktop notifications when a download finishes',
      'Optional automatic seeding after completion',
      'Session-wide download and upload limits in KB/s',
      'Settings stored in `config.json`',
    ],
  },
  {
    version: 'v0.2',
    notes: [
      'Detail panel with general facts, files and trackers',
      'Filter sidebar with live counts per state',
      'Pause, resume and delete, with or without the downloaded files',
      'Torrents survive restarts through fast resume data',
      'Live speeds in the header',
    ],
  },
  {
    version: 'v0.1',
    notes: [
      'First release: add torrents from magnet links and `.torrent` files',
      'Torrent list with progress, speeds, peers and ratio',
      'DHT, peer exchange and local service discovery',
      'Dark theme',
    ],
  },
];

/** Splits a note into plain text and `code` parts (odd indices are code). */
export function noteParts(note: string): string[] {
  return note.split('`');
}
