// The real App on an in-memory core: ?n=<torrents>&theme=light&lang=es&select=<id>&menu=1&state=paused&files=<preview files>
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { App } from '../src/App';
import { setTransport } from '../src/bridge';
import { STATS_EVENT } from '../src/bridge/events';
import { fakeTransport } from '../src/test/fakeTransport';
import type { AppConfig, GlobalStats, TorrentDetail, TorrentSummary } from '../src/types';
import '../src/styles/index.css';
import '../src/styles/app.css';

const q = new URLSearchParams(location.search);
const COUNT = Number(q.get('n') ?? 12);
const live = q.get('live') !== '0';
// Files of the add dialog's preview, in folders of 10,000 under one top folder.
const PREVIEW_FILES = Number(q.get('files') ?? 0);

function bigPreview() {
  const files = Array.from({ length: PREVIEW_FILES }, (_, id) => ({
    id,
    filename: `Pack\\Disc ${String(Math.floor(id / 10_000)).padStart(2, '0')}\\track ${String(id % 10_000).padStart(5, '0')}.flac`,
    length: 1_000_000 + id,
    progress_bytes: 0,
    included: true,
    is_video: false,
  }));
  return {
    name: 'Pack',
    total_size: files.reduce((n, f) => n + f.length, 0),
    info_hash: 'ab'.repeat(20),
    files,
    trackers: [],
    existing_id: null,
    missing_trackers: [],
  };
}

const NAMES = [
  'ubuntu-24.04.1-desktop-amd64.iso',
  'Big Buck Bunny (2008) [1080p]',
  'debian-12.7.0-amd64-netinst.iso',
  'Sintel.2010.2160p.mkv',
  'Creative Commons Music Collection',
  'archlinux-2024.10.01-x86_64.iso',
  'Tears of Steel 4K',
  'fedora-workstation-41.iso',
  'LibreOffice_24.8_Linux_x86-64_deb',
  'Project Gutenberg Top 100 (EPUB)',
  'Cosmos Laundromat [WEB-DL]',
  'openSUSE-Tumbleweed-DVD-x86_64.iso',
];
const STATES = ['downloading', 'seeding', 'paused', 'downloading', 'initializing', 'seeding', 'error', 'downloading'];

function make(i: number): TorrentSummary {
  const state = (q.get('state') as TorrentSummary['state'] | null) ?? STATES[i % STATES.length];
  const total = (1 + (i % 7)) * 734_003_200;
  const progress = state === 'seeding' ? 100 : state === 'initializing' ? 0 : (i * 37) % 100;
  const running = state === 'downloading' || state === 'seeding';
  const name = NAMES[i % NAMES.length] + (i >= NAMES.length ? ` (${i})` : '');
  return {
    id: i + 1,
    info_hash: (i + 1).toString(16).padStart(40, 'a'),
    name,
    state,
    progress,
    progress_bytes: Math.round((total * progress) / 100),
    total_bytes: total,
    uploaded_bytes: i * 1_000_000,
    download_speed: state === 'downloading' ? 350_000 + i * 12_345 : 0,
    upload_speed: running ? 40_000 + i * 2_000 : 0,
    eta: state === 'downloading' ? `${(i % 5) + 1}m ${(i * 7) % 60}s` : null,
    seeders: running ? 4 + (i % 9) : 0,
    leechers: running ? i % 6 : 0,
    peers_connected: running ? 4 + (i % 9) : 0,
    ratio: state === 'seeding' ? 1.37 + i / 10 : 0.12,
    save_path: `/home/user/Downloads/${name}`,
    error: state === 'error' ? 'Disk full' : null,
    file_count: 1 + (i % 4) * 3,
    has_video: /Bunny|Sintel|Tears|Cosmos/.test(name),
  };
}

let torrents = Array.from({ length: COUNT }, (_, i) => make(i));
const totals = (): GlobalStats => ({
  total_download_speed: torrents.reduce((s, t) => s + t.download_speed, 0),
  total_upload_speed: torrents.reduce((s, t) => s + t.upload_speed, 0),
  active_downloads: torrents.filter((t) => t.state === 'downloading' || t.state === 'initializing').length,
  active_seeds: torrents.filter((t) => t.state === 'seeding').length,
  total_torrents: torrents.length,
  torrents,
});

const config: AppConfig = {
  download_dir: '/home/user/Downloads',
  download_limit_kbps: null,
  upload_limit_kbps: null,
  close_to_tray: true,
  auto_start_seeding: true,
  notify_on_finished: true,
  language: q.get('lang') ?? 'en',
  theme: q.get('theme') ?? 'dark',
  external_player_path: null,
  sequential_download: false,
  prioritize_first_last_pieces: false,
};

function detail(id: number): TorrentDetail {
  const summary = torrents.find((t) => t.id === id) ?? torrents[0];
  const pieces = 240;
  const done = Math.round((pieces * summary.progress) / 100);
  return {
    summary,
    files: Array.from({ length: Math.max(1, summary.file_count) }, (_, f) => ({
      id: f,
      filename: `${summary.name}\\part-${f + 1}.${summary.has_video ? 'mkv' : 'bin'}`,
      length: Math.round(summary.total_bytes / Math.max(1, summary.file_count)),
      progress_bytes: Math.round(summary.progress_bytes / Math.max(1, summary.file_count)),
      included: f !== 2,
      is_video: summary.has_video,
    })),
    pieces_total: pieces,
    pieces_completed: done,
    piece_length: Math.round(summary.total_bytes / pieces),
    piece_states: Array.from({ length: pieces }, (_, p) => p < done),
    trackers: [
      { url: 'udp://127.0.0.1:6969/announce', status: 'Working' },
      { url: 'DHT', status: 'Idle' },
    ],
    peers: [
      { addr: '127.0.0.1:51413', client: 'Transmission 4.0 [TCP]', down_speed: 120_000, up_speed: 4_000 },
      { addr: '127.0.0.1:6881', client: 'Performing Protocol Handshake...', down_speed: 0, up_speed: 0 },
    ],
  };
}

const handlers: Record<string, (a: Record<string, unknown>) => unknown> = {
  get_config: () => config,
  update_config: (a) => Object.assign(config, a.config),
  get_global_stats: () => totals(),
  list_torrents: () => torrents,
  get_torrent_detail: (a) => detail(Number(a.id)),
  get_trackers: () => ['udp://127.0.0.1:6969/announce'],
  save_trackers: () => null,
  reset_trackers: () => ['udp://127.0.0.1:6969/announce'],
  pause_torrent: () => null,
  resume_torrent: () => null,
  pause_all: () => null,
  resume_all: () => null,
  delete_torrent: (a) => {
    torrents = torrents.filter((t) => t.id !== a.id);
    return null;
  },
  open_directory: () => null,
  play_video: () => null,
  preview_torrent: () => (PREVIEW_FILES > 0 ? bigPreview() : Promise.reject('Preview is not available here')),
  get_free_space: () => ({ free_bytes: 500 * 1024 ** 3 }),
  get_diagnostic_logs: () => '',
  send_support_ticket: () => 'sent',
};
const fake = fakeTransport(handlers);
const { emit } = fake;
// Like the desktop, but without native pickers or drop paths.
setTransport({
  ...fake.transport,
  capabilities: { dialogs: false, dropPaths: false, openPath: true, playVideo: true },
});

let tick = 0;
function busyEvent(): GlobalStats {
  tick++;
  torrents = torrents.map((t) =>
    t.state === 'downloading'
      ? { ...t, download_speed: t.download_speed + ((tick * 997) % 5000), progress: Math.min(99.9, t.progress + 0.01) }
      : { ...t },
  );
  return totals();
}

// In-browser timing: applies one busy event synchronously and forces layout.
(window as unknown as Record<string, unknown>).__measureEvent = () => {
  const payload = JSON.stringify(busyEvent());
  const t0 = performance.now();
  const parsed = JSON.parse(payload);
  const t1 = performance.now();
  flushSync(() => emit(STATS_EVENT, parsed));
  const t2 = performance.now();
  void document.body.offsetHeight;
  const t3 = performance.now();
  return { parseMs: t1 - t0, reactMs: t2 - t1, layoutMs: t3 - t2, renderMs: t3 - t1 };
};

if (live) setInterval(() => emit(STATS_EVENT, busyEvent()), 1000);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
