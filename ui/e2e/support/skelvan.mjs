// One headless Skelvan on loopback with its own data folder and home.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { scratchDir, skelvanBinary } from './env.mjs';
import { startProcess } from './processes.mjs';

const URL_LINE = /^Skelvan web interface: (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{32}))$/;

/** The settings a test instance starts with: downloads into its own folder. */
export function defaultConfig(downloadDir) {
  return {
    download_dir: downloadDir,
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
  };
}

/**
 * Starts `skelvan --headless --network loopback --data-dir <dir>` and waits
 * for its address line. Pass `dataDir` to restart on an existing folder.
 */
export async function startSkelvan({ dataDir, config, args = [] } = {}) {
  const root = dataDir ? path.dirname(dataDir) : scratchDir('skelvan');
  const data = dataDir ?? path.join(root, 'data');
  const home = path.join(root, 'home');
  const downloads = path.join(root, 'downloads');
  mkdirSync(home, { recursive: true });
  mkdirSync(downloads, { recursive: true });
  if (!dataDir) {
    mkdirSync(data, { recursive: true });
    writeFileSync(path.join(data, 'config.json'), JSON.stringify({ ...defaultConfig(downloads), ...config }, null, 2));
  }
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
  };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const proc = startProcess(
    skelvanBinary(),
    ['--headless', '--network', 'loopback', '--data-dir', data, ...args],
    { label: 'skelvan', env, cwd: root, match: (line) => URL_LINE.exec(line), timeoutMs: 60000 },
  );
  const m = await proc.ready;
  const port = Number(m[2]);
  return {
    url: m[1],
    origin: `http://127.0.0.1:${port}`,
    port,
    token: m[3],
    root,
    dataDir: data,
    downloadDir: downloads,
    proc,
    pid: proc.child.pid,
    logText: () => readFileSync(path.join(data, 'logs', 'skelvan.log'), 'utf8'),
    readConfig: () => JSON.parse(readFileSync(path.join(data, 'config.json'), 'utf8')),
    stop: (signal) => proc.stop(signal),
  };
}
