import type { AppConfig, GlobalStats, TorrentSummary } from '../types';
import { isActiveDownload, isActiveSeed } from '../state/torrentState';

export function torrent(over: Partial<TorrentSummary> = {}): TorrentSummary {
  const id = over.id ?? 1;
  return {
    id,
    info_hash: id.toString(16).padStart(40, '0'),
    name: `Torrent ${id}`,
    state: 'downloading',
    progress: 25,
    progress_bytes: 256 * 1024 * 1024,
    total_bytes: 1024 * 1024 * 1024,
    uploaded_bytes: 0,
    download_speed: 1.5 * 1024 * 1024,
    upload_speed: 64 * 1024,
    eta: '5m 10s',
    seeders: 3,
    leechers: 5,
    peers_connected: 3,
    ratio: 0.25,
    save_path: `/downloads/Torrent ${id}`,
    error: null,
    file_count: 1,
    has_video: false,
    ...over,
  };
}

export function stats(torrents: TorrentSummary[], over: Partial<GlobalStats> = {}): GlobalStats {
  return {
    total_download_speed: torrents.reduce((s, t) => s + t.download_speed, 0),
    total_upload_speed: torrents.reduce((s, t) => s + t.upload_speed, 0),
    active_downloads: torrents.filter((t) => isActiveDownload(t.state)).length,
    active_seeds: torrents.filter((t) => isActiveSeed(t.state)).length,
    total_torrents: torrents.length,
    torrents,
    ...over,
  };
}

export function appConfig(over: Partial<AppConfig> = {}): AppConfig {
  return {
    download_dir: '/dl',
    download_limit_kbps: null,
    upload_limit_kbps: null,
    close_to_tray: true,
    auto_start_seeding: true,
    notify_on_finished: true,
    language: 'en',
    theme: 'dark',
    external_player_path: null,
    sequential_download: false,
    prioritize_first_last_pieces: false,
    listen_port: 4240,
    enable_dht: true,
    enable_pex: true,
    enable_lsd: true,
    enable_upnp: true,
    encryption: 'prefer',
    proxy_type: 'none',
    proxy_host: '',
    proxy_port: 1080,
    proxy_username: null,
    proxy_peer_connections: true,
    network_interface: null,
    max_connections: null,
    max_connections_per_torrent: null,
    alt_download_limit_kbps: null,
    alt_upload_limit_kbps: null,
    alt_speed_enabled: false,
    ratio_limit: null,
    seeding_time_limit_minutes: null,
    queueing_enabled: false,
    max_active_downloads: 3,
    max_active_uploads: 3,
    ...over,
  };
}
