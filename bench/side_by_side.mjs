// Side by side at scale: our headless core against qbittorrent-nox and
// transmission-daemon, each given N tiny distinct torrents (one tracker on
// 127.0.0.1 that nobody listens on, so no peers ever), all running.
// For each client: adding all N through its own API until all are listed
// (wall, the client's CPU seconds), idle CPU over a minute with all running,
// idle RSS, one full list request (ms, bytes; through node's HTTP client and
// again over a raw socket), a restart until all N are
// listed again, and the time a stop takes. Prints one table (and the JSON).
// A benchmark, not a test: nothing here passes or fails on speed.
//
//   node bench/side_by_side.mjs [N] [--idle S] [--clients skelvan,qbittorrent,transmission]
//   SKELVAN_BINARY defaults to build/bench/skelvan.
//
// Every client runs in a network namespace of its own with only `lo` up
// (`unshare --net`, as root or with user namespaces); the script re-runs
// itself in there, one namespace per client. The other two clients get
// scratch profiles with DHT, PEX, LSD, UPnP/NAT-PMP and uTP off, listen on
// 127.0.0.1 only, and their settings are read back through their own API
// before they get any work: the run stops if one of them is on.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { writeTinyTorrents } from '../ui/e2e/support/tinyTorrents.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..');

function parseArgs(argv) {
  const opts = { n: 5000, idle: 60, clients: ['skelvan', 'qbittorrent', 'transmission'], one: null };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--idle') opts.idle = Number(argv[++i]);
    else if (a === '--clients') opts.clients = argv[++i].split(',');
    else if (a === '--one') opts.one = argv[++i];
    else if (/^\d+$/.test(a)) opts.n = Number(a);
    else throw new Error(`unknown argument ${a}`);
  }
  return opts;
}

const TICKS = 100; // USER_HZ on Linux
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / TICKS;
}
function rssMiB(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) / 1024 : NaN;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const round = (x, d = 1) => Math.round(x * 10 ** d) / 10 ** d;

// How often a start and a restart look again: short, so that the restart's
// figure is the client's time rather than the poll's.
const POLL_MS = 20;

async function waitFor(fn, what, timeoutMs, intervalMs = 200) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      if (e.fatal) throw e;
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await sleep(intervalMs);
  }
}

function fatal(message) {
  return Object.assign(new Error(message), { fatal: true });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

/** One HTTP request on 127.0.0.1; resolves with status, headers and body bytes. */
function request(port, { method = 'GET', path: p = '/', headers = {}, body } = {}) {
  const all = { Host: `127.0.0.1:${port}`, ...headers };
  if (body !== undefined) all['Content-Length'] = Buffer.byteLength(body);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: p, headers: all, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

/** Milliseconds from writing one request on a fresh raw socket until the
 * whole answer has arrived (by its Content-Length, its last chunk, or the
 * server closing), no compression asked for: the server's time and the
 * transfer, without an HTTP client or a JSON parser in the measure. */
function rawRequestMs({ port, method = 'GET', path: p = '/', headers = {}, body = '' }) {
  const lines = [`${method} ${p} HTTP/1.1`, `Host: 127.0.0.1:${port}`, 'Connection: close'];
  for (const [k, v] of Object.entries(headers)) lines.push(`${k}: ${v}`);
  lines.push(`Content-Length: ${Buffer.byteLength(body)}`);
  const text = `${lines.join('\r\n')}\r\n\r\n${body}`;
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.setNoDelay(true);
    let t0 = 0;
    // Only the head is kept; the body is counted (copying it on every
    // chunk would put megabytes of copies into the measure).
    let head = Buffer.alloc(0);
    let total = 0;
    let body = -1;
    let length = -1;
    let chunked = false;
    let tail = '';
    const done = () => {
      const ms = performance.now() - t0;
      socket.destroy();
      resolve({ ms, bytes: total });
    };
    socket.once('connect', () => {
      t0 = performance.now();
      socket.write(text);
    });
    socket.on('data', (d) => {
      total += d.length;
      if (body < 0) {
        head = Buffer.concat([head, d]);
        const end = head.indexOf('\r\n\r\n');
        if (end < 0) return;
        const lines = head.subarray(0, end).toString('latin1');
        const m = /\r\ncontent-length: *(\d+)/i.exec(lines);
        if (m) length = Number(m[1]);
        chunked = /\r\ntransfer-encoding: *chunked/i.test(lines);
        body = head.length - end - 4;
        tail = head.subarray(-5).toString('latin1');
      } else {
        body += d.length;
        tail = (tail + d.subarray(-5).toString('latin1')).slice(-5);
      }
      if (length >= 0 && body >= length) done();
      else if (chunked && tail === '0\r\n\r\n') done();
    });
    socket.once('end', () => {
      if (!socket.destroyed) done();
    });
    socket.once('error', reject);
  });
}

// Processes started here, ended by PID on the way out.
const started = new Set();
function startChild(cmd, args, { env, cwd, log } = {}) {
  const child = spawn(cmd, args, { env: env ?? process.env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  started.add(child);
  let out = '';
  const keep = (d) => {
    out += d;
    if (out.length > 100000) out = out.slice(-50000);
  };
  child.stdout.setEncoding('utf8').on('data', keep);
  child.stderr.setEncoding('utf8').on('data', keep);
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  child.exited.then(() => started.delete(child));
  child.output = () => out;
  if (log) child.exited.then(() => writeFileSync(log, out));
  return child;
}
/** SIGTERM, then the time until the process is gone (SIGKILL after `graceMs`). */
async function stopChild(child, graceMs = 120000) {
  const t0 = performance.now();
  if (child.exitCode === null && child.signalCode === null) {
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), graceMs);
    await child.exited;
    clearTimeout(timer);
  }
  return (performance.now() - t0) / 1000;
}
function endAll() {
  for (const child of started) {
    try {
      process.kill(child.pid, 'SIGKILL');
    } catch {
      /* already gone */
    }
  }
}

/** Runs `jobs` with at most `parallel` in flight. */
async function inParallel(items, parallel, job) {
  let next = 0;
  const worker = async () => {
    while (next < items.length) await job(items[next++]);
  };
  await Promise.all(Array.from({ length: parallel }, worker));
}

// ---------------------------------------------------------------------------
// The clients. Each offers start(profileDir) -> {pid, child}, check(), add(file),
// list() -> {count, bytes}, and is stopped by SIGTERM.

function skelvanClient() {
  const binary = process.env.SKELVAN_BINARY ?? path.join(repo, 'build/bench/skelvan');
  let port;
  let token;
  let cookieless = {};
  const call = async (command, args) => {
    const res = await request(port, {
      method: 'POST',
      path: `/api/invoke/${command}`,
      headers: { ...cookieless, 'Content-Type': 'application/json' },
      body: args === undefined ? '' : JSON.stringify(args),
    });
    const answer = JSON.parse(res.body.toString('utf8'));
    if ('error' in answer) throw new Error(`${command}: ${answer.error}`);
    return { value: answer.ok, bytes: res.body.length };
  };
  return {
    name: 'Skelvan',
    async start(root) {
      const data = path.join(root, 'data');
      const home = path.join(root, 'home');
      const downloads = path.join(root, 'downloads');
      mkdirSync(home, { recursive: true });
      mkdirSync(downloads, { recursive: true });
      if (!readdirSync(root).includes('data')) {
        mkdirSync(data, { recursive: true });
        writeFileSync(path.join(data, 'config.json'), JSON.stringify({ download_dir: downloads }, null, 2));
      }
      const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config') };
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      const child = startChild(binary, ['--headless', '--network', 'loopback', '--data-dir', data], {
        env,
        cwd: root,
        log: path.join(root, 'skelvan.out'),
      });
      const line = /Skelvan web interface: http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{32})/;
      const m = await waitFor(() => line.exec(child.output()), 'the address line', 300000, POLL_MS);
      port = Number(m[1]);
      token = m[2];
      cookieless = { Authorization: `Bearer ${token}` };
      return child;
    },
    // The loopback profile is the binary's own: nothing to read back but
    // that it answers.
    async check() {
      await call('get_global_stats');
      return 'loopback profile (--network loopback)';
    },
    async add(file) {
      await call('add_torrent', { source: file });
    },
    rawList() {
      return {
        port,
        method: 'POST',
        path: '/api/invoke/list_torrents',
        headers: { ...cookieless, 'Content-Type': 'application/json' },
      };
    },
    async list() {
      const { value, bytes } = await call('list_torrents');
      return { count: value.length, bytes, running: value.filter((t) => t.state !== 'paused').length };
    },
  };
}

function qbittorrentClient() {
  let port;
  return {
    name: 'qbittorrent-nox',
    async start(root) {
      const conf = path.join(root, 'qBittorrent/config/qBittorrent.conf');
      const downloads = path.join(root, 'downloads');
      if (!readdirSync(root).includes('qBittorrent')) {
        port = await freePort();
        const peerPort = await freePort();
        mkdirSync(path.dirname(conf), { recursive: true });
        mkdirSync(downloads, { recursive: true });
        writeFileSync(
          conf,
          [
            '[LegalNotice]',
            'Accepted=true',
            '',
            '[BitTorrent]',
            'Session\\DHTEnabled=false',
            'Session\\PeXEnabled=false',
            'Session\\LSDEnabled=false',
            'Session\\BTProtocol=TCP',
            'Session\\QueueingSystemEnabled=false',
            'Session\\Interface=lo',
            'Session\\InterfaceName=lo',
            'Session\\InterfaceAddress=127.0.0.1',
            `Session\\Port=${peerPort}`,
            `Session\\DefaultSavePath=${downloads}`,
            'Session\\AnonymousModeEnabled=false',
            '',
            '[Network]',
            'PortForwardingEnabled=false',
            '',
            '[Preferences]',
            'WebUI\\Address=127.0.0.1',
            `WebUI\\Port=${port}`,
            'WebUI\\LocalHostAuth=false',
            'WebUI\\UseUPnP=false',
            'WebUI\\CSRFProtection=false',
            'WebUI\\HostHeaderValidation=false',
            'General\\Locale=en',
            '',
          ].join('\n'),
        );
      }
      const env = { ...process.env, HOME: path.join(root, 'home') };
      mkdirSync(env.HOME, { recursive: true });
      const child = startChild('qbittorrent-nox', [`--profile=${root}`, `--webui-port=${port}`], {
        env,
        cwd: root,
        log: path.join(root, 'qbittorrent.out'),
      });
      await waitFor(
        async () => {
          if (child.exitCode !== null) throw fatal(`qbittorrent-nox ended: ${child.output()}`);
          return (await request(port, { path: '/api/v2/app/version' })).status === 200;
        },
        'the qbittorrent-nox web API',
        300000,
        POLL_MS,
      );
      return child;
    },
    async check() {
      const res = await request(port, { path: '/api/v2/app/preferences' });
      if (res.status !== 200) throw new Error(`qbittorrent preferences: HTTP ${res.status}`);
      const p = JSON.parse(res.body.toString('utf8'));
      const bad = [];
      for (const key of ['dht', 'pex', 'lsd', 'upnp', 'web_ui_upnp', 'queueing_enabled'])
        if (p[key] !== false) bad.push(`${key}=${p[key]}`);
      if (p.web_ui_address !== '127.0.0.1') bad.push(`web_ui_address=${p.web_ui_address}`);
      if (p.current_interface_address !== '127.0.0.1')
        bad.push(`current_interface_address=${p.current_interface_address}`);
      if (p.bittorrent_protocol !== 1) bad.push(`bittorrent_protocol=${p.bittorrent_protocol} (1 = TCP only)`);
      if (bad.length) throw new Error(`qbittorrent-nox settings not safe: ${bad.join(', ')}`);
      return 'dht, pex, lsd, upnp, web_ui_upnp, queueing false; TCP only; web UI and peers on 127.0.0.1';
    },
    async add(file) {
      const boundary = `----bench${Math.random().toString(16).slice(2)}`;
      const body = Buffer.concat([
        Buffer.from(
          `--${boundary}\r\nContent-Disposition: form-data; name="torrents"; filename="${path.basename(file)}"\r\n` +
            'Content-Type: application/x-bittorrent\r\n\r\n',
        ),
        readFileSync(file),
        Buffer.from(`\r\n--${boundary}--\r\n`),
      ]);
      const res = await request(port, {
        method: 'POST',
        path: '/api/v2/torrents/add',
        headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` },
        body,
      });
      if (res.status !== 200 || res.body.toString() !== 'Ok.')
        throw new Error(`qbittorrent add: HTTP ${res.status} ${res.body.toString()}`);
    },
    rawList() {
      return { port, path: '/api/v2/torrents/info' };
    },
    async list() {
      const res = await request(port, { path: '/api/v2/torrents/info' });
      if (res.status !== 200) throw new Error(`qbittorrent list: HTTP ${res.status}`);
      const rows = JSON.parse(res.body.toString('utf8'));
      const running = rows.filter((t) => !/^(paused|queued)/.test(t.state)).length;
      return { count: rows.length, bytes: res.body.length, running };
    },
  };
}

// The fields a list view of transmission's own web page asks for.
const TRANSMISSION_LIST_FIELDS = [
  'id', 'name', 'status', 'error', 'errorString', 'eta', 'isFinished', 'isStalled', 'leftUntilDone',
  'metadataPercentComplete', 'peersConnected', 'peersGettingFromUs', 'peersSendingToUs', 'percentDone',
  'queuePosition', 'rateDownload', 'rateUpload', 'recheckProgress', 'seedRatioMode', 'seedRatioLimit',
  'sizeWhenDone', 'totalSize', 'uploadRatio', 'uploadedEver', 'downloadDir', 'hashString', 'addedDate',
];

function transmissionClient() {
  let port;
  let session = '';
  const rpc = async (method, args = {}) => {
    const body = JSON.stringify({ method, arguments: args });
    for (let attempt = 0; attempt < 3; attempt++) {
      const res = await request(port, {
        method: 'POST',
        path: '/transmission/rpc',
        headers: { 'Content-Type': 'application/json', 'X-Transmission-Session-Id': session },
        body,
      });
      if (res.status === 409) {
        session = res.headers['x-transmission-session-id'];
        continue;
      }
      if (res.status !== 200) throw new Error(`transmission ${method}: HTTP ${res.status}`);
      const answer = JSON.parse(res.body.toString('utf8'));
      if (answer.result !== 'success') throw new Error(`transmission ${method}: ${answer.result}`);
      return { value: answer.arguments, bytes: res.body.length };
    }
    throw new Error(`transmission ${method}: no session id`);
  };
  return {
    name: 'transmission-daemon',
    async start(root) {
      const config = path.join(root, 'config');
      if (!readdirSync(root).includes('config')) {
        port = await freePort();
        const downloads = path.join(root, 'downloads');
        mkdirSync(config, { recursive: true });
        mkdirSync(downloads, { recursive: true });
        const settings = {
          'bind-address-ipv4': '127.0.0.1',
          'bind-address-ipv6': '::1',
          'dht-enabled': false,
          'lpd-enabled': false,
          'pex-enabled': false,
          'utp-enabled': false,
          'port-forwarding-enabled': false,
          'peer-port': await freePort(),
          'peer-port-random-on-start': false,
          'rpc-bind-address': '127.0.0.1',
          'rpc-port': port,
          'rpc-authentication-required': false,
          'rpc-whitelist-enabled': true,
          'rpc-whitelist': '127.0.0.1',
          'rpc-host-whitelist-enabled': false,
          'download-dir': downloads,
          'incomplete-dir-enabled': false,
          'download-queue-enabled': false,
          'seed-queue-enabled': false,
          'queue-stalled-enabled': false,
          'start-added-torrents': true,
          'blocklist-enabled': false,
          'message-level': 1,
        };
        writeFileSync(path.join(config, 'settings.json'), JSON.stringify(settings, null, 2));
      }
      const env = { ...process.env, HOME: path.join(root, 'home') };
      mkdirSync(env.HOME, { recursive: true });
      const child = startChild(
        'transmission-daemon',
        ['-f', '-g', config, '-p', String(port), '-r', '127.0.0.1', '-O', '-Y', '-M', '-T', '--no-utp'],
        { env, cwd: root, log: path.join(root, 'transmission.out') },
      );
      await waitFor(
        async () => {
          if (child.exitCode !== null) throw fatal(`transmission-daemon ended: ${child.output()}`);
          return Boolean(await rpc('session-get', { fields: ['version'] }));
        },
        'the transmission-daemon RPC',
        300000,
        POLL_MS,
      );
      return child;
    },
    async check() {
      const { value: s } = await rpc('session-get');
      const bad = [];
      for (const key of ['dht-enabled', 'pex-enabled', 'lpd-enabled', 'port-forwarding-enabled', 'utp-enabled',
        'download-queue-enabled', 'seed-queue-enabled'])
        if (s[key] !== false) bad.push(`${key}=${s[key]}`);
      // session-get of 3.00 leaves the bind addresses out: the daemon's own
      // settings file holds what it started with.
      const settings = JSON.parse(readFileSync(path.join(s['config-dir'], 'settings.json'), 'utf8'));
      for (const key of ['rpc-bind-address', 'bind-address-ipv4'])
        if ((s[key] ?? settings[key]) !== '127.0.0.1') bad.push(`${key}=${s[key] ?? settings[key]}`);
      if (bad.length) throw new Error(`transmission-daemon settings not safe: ${bad.join(', ')}`);
      return 'dht, pex, lpd, port forwarding, uTP, queues off; RPC and peers on 127.0.0.1';
    },
    async add(file) {
      const { value } = await rpc('torrent-add', { metainfo: readFileSync(file).toString('base64') });
      if (!value['torrent-added']) throw new Error(`transmission add: ${JSON.stringify(value)}`);
    },
    rawList() {
      return {
        port,
        method: 'POST',
        path: '/transmission/rpc',
        headers: { 'Content-Type': 'application/json', 'X-Transmission-Session-Id': session },
        body: JSON.stringify({ method: 'torrent-get', arguments: { fields: TRANSMISSION_LIST_FIELDS } }),
      };
    },
    async list() {
      const { value, bytes } = await rpc('torrent-get', { fields: TRANSMISSION_LIST_FIELDS });
      // 4 = downloading (0 stopped, 3 queued to download).
      return { count: value.torrents.length, bytes, running: value.torrents.filter((t) => t.status === 4).length };
    },
  };
}

const CLIENTS = { skelvan: skelvanClient, qbittorrent: qbittorrentClient, transmission: transmissionClient };

// ---------------------------------------------------------------------------
// One client, inside its own namespace.

function onlyLoopback() {
  // Asked over netlink: /sys/class/net still shows the mount's namespace.
  const links = execFileSync('ip', ['-o', 'link', 'show'], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .map((l) => l.split(':')[1].trim());
  if (links.length !== 1 || links[0] !== 'lo') throw new Error(`network namespace has ${links.join(', ')}`);
  const up = execFileSync('ip', ['-o', 'addr', 'show', 'up'], { encoding: 'utf8' });
  if (!/127\.0\.0\.1/.test(up)) throw new Error('lo is not up');
}

// Every listening TCP socket in the namespace is on a loopback address.
function listenersOnLoopback() {
  const bad = [];
  for (const [file, loop] of [
    ['/proc/net/tcp', /^0100007F:/],
    ['/proc/net/tcp6', /^0{24}01000000:/],
  ]) {
    for (const line of readFileSync(file, 'utf8').trim().split('\n').slice(1)) {
      const [, local, , state] = line.trim().split(/\s+/);
      if (state === '0A' && !loop.test(local)) bad.push(local);
    }
  }
  if (bad.length) throw new Error(`listening off loopback: ${bad.join(', ')}`);
}

async function measureOne(kind, n, idleS) {
  onlyLoopback();
  const client = CLIENTS[kind]();
  const root = mkdtempSync(path.join(os.tmpdir(), `side-by-side-${kind}-`));
  const out = { client: client.name, n };
  try {
    const torrents = path.join(root, 'torrents');
    mkdirSync(torrents);
    const tag = `${kind}-${process.pid}`;
    const files = writeTinyTorrents(
      torrents,
      Array.from({ length: n }, (_, i) => `Side ${tag} ${String(i).padStart(6, '0')}`),
      { announce: 'http://127.0.0.1:9/announce' }, // the discard port: nobody answers
    );
    const profile = path.join(root, 'profile');
    mkdirSync(profile);

    let child = await client.start(profile);
    out.settings = await client.check();
    listenersOnLoopback();

    let cpu0 = cpuSeconds(child.pid);
    let t0 = performance.now();
    await inParallel(files, 16, (f) => client.add(f));
    await waitFor(async () => (await client.list()).count >= n, 'all torrents listed', 600000);
    out.add = { wall_s: round((performance.now() - t0) / 1000, 2), cpu_s: round(cpuSeconds(child.pid) - cpu0, 2) };

    await sleep(10000); // let the adds and first announces settle
    cpu0 = cpuSeconds(child.pid);
    await sleep(idleS * 1000);
    out.idle = { seconds: idleS, cpu_s: round(cpuSeconds(child.pid) - cpu0, 2), rss_mib: round(rssMiB(child.pid)) };

    t0 = performance.now();
    const listed = await client.list();
    out.list = { ms: round(performance.now() - t0, 0), bytes: listed.bytes, count: listed.count, running: listed.running };
    const raw = [];
    for (let i = 0; i < 5; i++) raw.push((await rawRequestMs(client.rawList())).ms);
    raw.sort((a, b) => a - b);
    out.list.raw_ms = { min: round(raw[0], 1), median: round(raw[2], 1) };

    out.stop_s = round(await stopChild(child), 2);

    t0 = performance.now();
    child = await client.start(profile);
    await waitFor(async () => (await client.list()).count >= n, 'all torrents listed after the restart', 600000, POLL_MS);
    out.restart_s = round((performance.now() - t0) / 1000, 2);
    out.second_stop_s = round(await stopChild(child), 2);
  } finally {
    endAll();
    rmSync(root, { recursive: true, force: true });
  }
  return out;
}

// ---------------------------------------------------------------------------
// The whole table: one namespace per client.

function runInNamespace(kind, opts) {
  const self = fileURLToPath(import.meta.url);
  const inner = [process.execPath, self, '--one', kind, String(opts.n), '--idle', String(opts.idle)];
  const quoted = inner.map((a) => `'${a.replace(/'/g, "'\\''")}'`).join(' ');
  const unshare = process.getuid?.() === 0 ? ['--net'] : ['--net', '--map-root-user'];
  const res = spawnSync('unshare', [...unshare, 'sh', '-c', `ip link set lo up && exec ${quoted}`], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
    maxBuffer: 1 << 24,
  });
  if (res.status !== 0) throw new Error(`${kind}: the run in its namespace failed (status ${res.status})`);
  const line = res.stdout.trim().split('\n').pop();
  return JSON.parse(line);
}

function table(results, n) {
  const cell = (r, f) => (r ? f(r) : 'n/a');
  const rows = [
    ['add all N through the API (wall, CPU s)', (r) => `${r.add.wall_s} s, ${r.add.cpu_s} CPU s`],
    [`idle CPU per ${results.find(Boolean)?.idle.seconds ?? 60} s`, (r) => `${r.idle.cpu_s} CPU s`],
    ['idle RSS', (r) => `${r.idle.rss_mib} MiB`],
    ['one full list request (ms, bytes)', (r) => `${r.list.ms} ms, ${r.list.bytes.toLocaleString('en')} B`],
    ['the same over a raw socket, 5 more (min / median ms)', (r) => `${r.list.raw_ms.min} / ${r.list.raw_ms.median} ms`],
    ['restart until all N are listed', (r) => `${r.restart_s} s`],
    ['stop', (r) => `${r.stop_s} s`],
  ];
  const head = `| N = ${n.toLocaleString('en')} | ${results.map((r, i) => r?.client ?? `client ${i}`).join(' | ')} |`;
  const lines = [head, `|---|${results.map(() => '---').join('|')}|`];
  for (const [label, f] of rows) lines.push(`| ${label} | ${results.map((r) => cell(r, f)).join(' | ')} |`);
  return lines.join('\n');
}

const opts = parseArgs(process.argv.slice(2));
for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, () => {
    endAll();
    process.exit(1);
  });
}
if (opts.one) {
  const result = await measureOne(opts.one, opts.n, opts.idle);
  process.stdout.write(`${JSON.stringify(result)}\n`);
} else {
  const results = [];
  for (const kind of opts.clients) {
    if (!CLIENTS[kind]) throw new Error(`unknown client ${kind}`);
    console.error(`== ${kind}, N = ${opts.n}`);
    results.push(runInNamespace(kind, opts));
  }
  console.log(`load: ${os.loadavg().map((x) => x.toFixed(2)).join(' ')} (1, 5, 15 min), ${os.cpus().length} cores`);
  console.log(table(results, opts.n));
  console.log(JSON.stringify(results, null, 2));
}
