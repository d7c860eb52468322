// Records as the core serialises them (snake-case keys, `null` for absent values).

/** The engine's numeric torrent id. */
export type TorrentId = number;

/** The five states the core writes; each is also the CSS class of the state's badge and bar. */
export type TorrentState = 'initializing' | 'downloading' | 'seeding' | 'paused' | 'error' | 'queued';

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
  /** Downloading with no peer and no progress for a while; absent from older cores (false). */
  stalled?: boolean;
  /** The first tracker's error while every tracker fails and no peer is found; absent or null otherwise. */
  tracker_warning?: string | null;
  /** "checking" (verifying pieces) or "moving" (to another folder); null otherwise. */
  activity?: 'checking' | 'moving' | null;
  /** Percent while checking. */
  activity_progress?: number | null;
  /** While the page's player streams it: whole seconds of playback ready past the player; null otherwise. */
  stream_ready_ahead_s?: number | null;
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
  /** The torrent's own seeding goals; null = it follows the global goal. */
  seed_ratio_limit?: number | null;
  seed_time_limit_minutes?: number | null;
}

export interface TorrentMetadataPreview {
  name: string;
  total_size: number;
  info_hash: string;
  files: FileInfoItem[];
  trackers: string[];
  /** The torrent already in the list with this info hash (absent or null when new). */
  existing_id?: number | null;
  /** Trackers of this source that the torrent in the list lacks. */
  missing_trackers?: string[];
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
  /** Network, seeding goals and queueing. */
  listen_port: number;
  enable_dht: boolean;
  enable_pex: boolean;
  enable_lsd: boolean;
  enable_upnp: boolean;
  encryption: 'prefer' | 'require' | 'off';
  proxy_type: 'none' | 'socks5' | 'http';
  proxy_host: string;
  proxy_port: number;
  proxy_username: string | null;
  /** Never sent by the core; sent only when typed ("" removes the stored one). */
  proxy_password?: string;
  proxy_peer_connections: boolean;
  /** null: every interface. */
  network_interface: string | null;
  max_connections: number | null;
  max_connections_per_torrent: number | null;
  alt_download_limit_kbps: number | null;
  alt_upload_limit_kbps: number | null;
  alt_speed_enabled: boolean;
  ratio_limit: number | null;
  seeding_time_limit_minutes: number | null;
  queueing_enabled: boolean;
  max_active_downloads: number;
  max_active_uploads: number;
}

/** One network interface of the machine running the core. */
export interface NetworkInterfaceInfo {
  name: string;
  addresses: string[];
}

export type ThemeName = 'dark' | 'light';

/**
 * A stats event or a `get_global_stats` answer. `seq` counts the events the core emitted; a
 * `full` message carries the whole list, otherwise `torrents` holds only the rows that are new or
 * changed since the previous event and `removed` the ids that left the list. A message without
 * `seq` (an older core) is a whole list.
 */
export interface StatsMessage extends GlobalStats {
  seq?: number;
  full?: boolean;
  removed?: TorrentId[];
}
