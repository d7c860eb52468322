// Records as the core serialises them (snake-case keys, `null` for absent values).

/** The engine's numeric torrent id. */
export type TorrentId = number;

/** The five states the core writes; each is also the CSS class of the state's badge and bar. */
export type TorrentState = 'initializing' | 'downloading' | 'seeding' | 'paused' | 'error';

export interface TorrentSummary {
  id: TorrentId;
  info_hash: string;
  name: string;
  state: TorrentState;
  /** Percent, 0 to 100. */
  progress: number;
  progress_bytes: number;
  total_bytes: number;
  uploaded_bytes: number;
  /** Bytes per second. */
  download_speed: number;
  /** Bytes per second. */
  upload_speed: number;
  eta: string | null;
  seeders: number;
  leechers: number;
  peers_connected: number;
  ratio: number;
  save_path: string;
  error: string | null;
  file_count: number;
  has_video: boolean;
  /** "checking" (verifying pieces) or "moving" (to another folder); null otherwise. */
  activity?: 'checking' | 'moving' | null;
  /** Percent while checking. */
  activity_progress?: number | null;
}

export interface GlobalStats {
  total_download_speed: number;
  total_upload_speed: number;
  active_downloads: number;
  active_seeds: number;
  total_torrents: number;
  torrents: TorrentSummary[];
}

export interface FileInfoItem {
  id: number;
  filename: string;
  length: number;
  progress_bytes: number;
  included: boolean;
  is_video: boolean;
  /** "skip" is a file left out (included false). */
  priority?: 'skip' | 'low' | 'normal' | 'high';
}

export interface PeerInfoItem {
  addr: string;
  client: string;
  down_speed: number;
  up_speed: number;
}

export interface TrackerInfoItem {
  url: string;
  status: string;
  /** null for the DHT, PEX and LSD rows. */
  tier?: number | null;
}

export interface TorrentDetail {
  summary: TorrentSummary;
  files: FileInfoItem[];
  pieces_total: number;
  pieces_completed: number;
  piece_length: number;
  piece_states: boolean[];
  trackers: TrackerInfoItem[];
  peers: PeerInfoItem[];
  /** KiB per second; null = unlimited. */
  download_limit_kib?: number | null;
  upload_limit_kib?: number | null;
  /** Why the last move of the data failed. */
  move_error?: string | null;
}

export interface TorrentMetadataPreview {
  name: string;
  total_size: number;
  info_hash: string;
  files: FileInfoItem[];
  trackers: string[];
}

export interface AppConfig {
  download_dir: string;
  /** KiB per second; null or 0 means unlimited. */
  download_limit_kbps: number | null;
  upload_limit_kbps: number | null;
  close_to_tray: boolean;
  auto_start_seeding: boolean;
  notify_on_finished: boolean;
  language: string;
  theme: string;
  external_player_path: string | null;
  sequential_download: boolean;
  prioritize_first_last_pieces: boolean;
}

export type ThemeName = 'dark' | 'light';
