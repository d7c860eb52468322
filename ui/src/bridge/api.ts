// Typed client: one function per core command, argument keys as the core expects them.
import { invoke } from './index';
import type {
  AppConfig,
  StatsMessage,
  TorrentDetail,
  TorrentId,
  TorrentMetadataPreview,
  TorrentSummary,
  NetworkInterfaceInfo,
} from '../types';

export interface AddTorrentArgs {
  source: string;
  outputFolder?: string | null;
  selectedFiles?: number[] | null;
  startPaused?: boolean | null;
  sequential?: boolean | null;
}

export interface SupportTicketArgs {
  message: string;
  userEmail: string | null;
  includeLogs: boolean;
  logs: string | null;
  imagePaths: string[];
}

export const addTorrent = (args: AddTorrentArgs) =>
  invoke<TorrentId>('add_torrent', {
    source: args.source,
    outputFolder: args.outputFolder ?? null,
    selectedFiles: args.selectedFiles ?? null,
    startPaused: args.startPaused ?? null,
    sequential: args.sequential ?? null,
  });

export const previewTorrent = (source: string) =>
  invoke<TorrentMetadataPreview>('preview_torrent', { source });

export const pauseTorrent = (id: TorrentId) => invoke<null>('pause_torrent', { id });

export const resumeTorrent = (id: TorrentId) => invoke<null>('resume_torrent', { id });

export const deleteTorrent = (id: TorrentId, deleteFiles: boolean) =>
  invoke<null>('delete_torrent', { id, deleteFiles });

export const updateTorrentFiles = (id: TorrentId, selectedFiles: number[]) =>
  invoke<null>('update_torrent_files', { id, selectedFiles });

export const pauseAll = () => invoke<null>('pause_all');

export const resumeAll = () => invoke<null>('resume_all');

export const listTorrents = () => invoke<TorrentSummary[]>('list_torrents');

export const getGlobalStats = () => invoke<StatsMessage>('get_global_stats');

export const getTorrentDetail = (id: TorrentId) => invoke<TorrentDetail>('get_torrent_detail', { id });

export const getConfig = () => invoke<AppConfig>('get_config');

export const updateConfig = (config: AppConfig) => invoke<null>('update_config', { config });

export const getTrackers = () => invoke<string[]>('get_trackers');

export const saveTrackers = (trackers: string[]) => invoke<null>('save_trackers', { trackers });

export const resetTrackers = () => invoke<string[]>('reset_trackers');

export const openDirectory = (path: string) => invoke<null>('open_directory', { path });

export const playVideo = (id: TorrentId, fileId: number) => invoke<null>('play_video', { id, fileId });

/** Where the page's own player streams a file from (relative in headless mode). */
export const getStreamUrl = (id: TorrentId, fileId: number) => invoke<string>('get_stream_url', { id, fileId });

export const getDiagnosticLogs = () => invoke<string>('get_diagnostic_logs');

export const sendSupportTicket = (args: SupportTicketArgs) =>
  invoke<string>('send_support_ticket', {
    message: args.message,
    userEmail: args.userEmail,
    includeLogs: args.includeLogs,
    logs: args.logs,
    imagePaths: args.imagePaths,
  });

/** One id the core could not act on in a batch, and why. */
export interface BatchFailure {
  id: TorrentId;
  error: string;
}
export interface BatchResult {
  failed: BatchFailure[];
}

export const pauseTorrents = (ids: TorrentId[]) => invoke<BatchResult>('pause_torrents', { ids });

export const resumeTorrents = (ids: TorrentId[]) => invoke<BatchResult>('resume_torrents', { ids });

export const deleteTorrents = (ids: TorrentId[], deleteFiles: boolean) =>
  invoke<BatchResult>('delete_torrents', { ids, deleteFiles });

export const addTorrentTrackers = (id: TorrentId, urls: string[]) =>
  invoke<null>('add_torrent_trackers', { id, urls });

export interface FreeSpace {
  free_bytes: number;
}

export const getFreeSpace = (path: string) => invoke<FreeSpace>('get_free_space', { path });

// Network settings, alternative speed limits, seeding goals and the queue.
export const setAltSpeed = (enabled: boolean) => invoke<null>('set_alt_speed', { enabled });

export const setTorrentSeedLimits = (id: TorrentId, ratio: number | null, minutes: number | null) =>
  invoke<null>('set_torrent_seed_limits', { id, ratio, minutes });

export const queueTop = (id: TorrentId) => invoke<null>('queue_top', { id });

export const queueBottom = (id: TorrentId) => invoke<null>('queue_bottom', { id });

export const listNetworkInterfaces = () => invoke<NetworkInterfaceInfo[]>('list_network_interfaces');

// Per-torrent controls.
export type FilePriority = 'skip' | 'low' | 'normal' | 'high';
export interface TrackerEdit {
  url: string;
  tier: number;
}
export const recheckTorrent = (id: TorrentId) => invoke<null>('recheck_torrent', { id });
export const reannounceTorrent = (id: TorrentId) => invoke<null>('reannounce_torrent', { id });
export const moveTorrent = (id: TorrentId, folder: string) => invoke<null>('move_torrent', { id, folder });
export const getMagnetLink = (id: TorrentId) => invoke<{ magnet: string }>('get_magnet_link', { id });
/** KiB per second; null or 0 means none. */
export const setTorrentLimits = (id: TorrentId, downloadKiB: number | null, uploadKiB: number | null) =>
  invoke<null>('set_torrent_limits', { id, downloadKiB, uploadKiB });
export const setFilePriorities = (id: TorrentId, priorities: [number, FilePriority][]) =>
  invoke<null>('set_file_priorities', { id, priorities });
export const setTorrentTrackers = (id: TorrentId, trackers: TrackerEdit[]) =>
  invoke<null>('set_torrent_trackers', { id, trackers });
