// Many torrents through the headless API, against the real core on loopback.
// The scale run: N tiny distinct torrents whose only tracker is an
// unreachable 127.0.0.1 address, added running through the API (16 at a
// time, nobody listening): wall time, core CPU and the time per add at the
// start and at the end of the run; then the core's CPU and resident memory
// over an idle period with all N running; the time of one whole list
// (`list_torrents` and `get_global_stats`, as the page asks for them) through
// the API, and what of it is the client's own (the same client against a
// trivial server answering the same bytes; a raw socket reading them
// without an HTTP client); the core's CPU over an idle period with a page-like listener on
// the event stream (LISTEN_IDLE=0 skips it); the time to stop (SIGTERM until
// the process has exited, resume data saved); and the time from a restart on
// the same data folder until the list holds all N.
// With EVENTS=1 also the event figures: adds with and without a browser-like
// listener on the event stream, and the bytes of one idle stats event.
// A benchmark, not a test: nothing here passes or fails on speed.
//
//   cd ui && SKELVAN_BINARY=$PWD/../build/bench/skelvan node ../bench/api_scale.mjs [count] [idle-seconds]
// The script's HTTP client is warmed up against a trivial server before the
// adds (COLD_CLIENT=1: not). PID_FILE=path writes the core's pid there and waits PID_WAIT_MS (3000)
// before the adds, for a profiler to attach.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { call, request } from '../ui/e2e/support/http.mjs';
import { killRecorded } from '../ui/e2e/support/processes.mjs';
import { startSkelvan } from '../ui/e2e/support/skelvan.mjs';
import { addPaused, writeTinyTorrents } from '../ui/e2e/support/tinyTorrents.mjs';

// Nothing listens on port 1: every announce fails at once, as for a tracker
// that is down.
const DEAD_TRACKER = 'http://127.0.0.1:1/announce';

const COUNT = Number(process.argv[2] ?? 5000);
const IDLE_S = Number(process.argv[3] ?? 60);

const root = mkdtempSync(path.join(os.tmpdir(), 'skelvan-bench-'));
process.env.SKELVAN_E2E_TMP = root;
process.env.SKELVAN_E2E_PIDS = path.join(root, 'pids');
mkdirSync(process.env.SKELVAN_E2E_PIDS);

const TICKS = 100; // USER_HZ on Linux
/** User + system CPU seconds of a process so far. */
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / TICKS;
}
const round = (x, d = 1) => Math.round(x * 10 ** d) / 10 ** d;
/** Resident set of a process in MiB. */
function rssMiB(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? round(Number(m[1]) / 1024, 1) : null;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Connects to /api/events and counts what arrives; `stop()` ends it. */
function listen(app, acceptGzip) {
  const seen = { events: 0, wire: 0, marks: [] };
  const req = http.get({
    host: '127.0.0.1',
    port: app.port,
    path: '/api/events',
    headers: {
      Host: `127.0.0.1:${app.port}`,
      Authorization: `Bearer ${app.token}`,
      Accept: 'text/event-stream',
      ...(acceptGzip ? { 'Accept-Encoding': 'gzip' } : {}),
    },
  });
  req.on('response', (res) => {
    const gz = res.headers['content-encoding'] === 'gzip';
    const decoded = gz ? res.pipe(zlib.createGunzip({ flush: zlib.constants.Z_SYNC_FLUSH })) : res;
    let text = '';
    res.on('data', (d) => (seen.wire += d.length));
    decoded.on('data', (d) => {
      text += d.toString('utf8');
      let end;
      while ((end = text.indexOf('\n\n')) >= 0) {
        const block = text.slice(0, end);
        text = text.slice(end + 2);
        if (block.includes('"torrent://stats"')) {
          seen.events += 1;
          seen.marks.push({ wire: seen.wire, bytes: Buffer.byteLength(block) });
        }
      }
    });
  });
  req.on('error', () => {});
  return { seen, stop: () => req.destroy() };
}

const waitFor = async (pred, ms) => {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (pred()) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return false;
};

/** Bytes of the third stats event after connecting (the list is idle by then). */
async function idleEventBytes(app, acceptGzip) {
  const l = listen(app, acceptGzip);
  await waitFor(() => l.seen.marks.length >= 3, 30000);
  l.stop();
  const [, b, c] = l.seen.marks;
  return c ? { wire_bytes: c.wire - b.wire, event_bytes: c.bytes } : null;
}

async function addAll(withListener) {
  const app = await startSkelvan();
  const dir = path.join(root, `torrents-${withListener}`);
  mkdirSync(dir);
  const files = writeTinyTorrents(
    dir,
    Array.from({ length: COUNT }, (_, i) => `Bench ${String(i).padStart(5, '0')} ${withListener}`),
  );
  const listener = withListener ? listen(app, true) : null;
  const cpu0 = cpuSeconds(app.pid);
  const t0 = performance.now();
  await addPaused(call, app, files, 16);
  const wall = (performance.now() - t0) / 1000;
  const cpu = cpuSeconds(app.pid) - cpu0;
  listener?.stop();
  return { app, wall, cpu, events: listener?.seen.events ?? 0, wireBytes: listener?.seen.wire ?? 0 };
}

/** Adds `files` running, 16 at a time; milliseconds of each add in order. */
async function addRunning(app, files, parallel = 16) {
  const took = new Array(files.length);
  let next = 0;
  const worker = async () => {
    while (next < files.length) {
      const i = next++;
      const t0 = performance.now();
      const answer = await call(app, 'add_torrent', { source: files[i] });
      if (typeof answer !== 'number') throw new Error(`add ${i}: ${JSON.stringify(answer)}`);
      took[i] = performance.now() - t0;
    }
  };
  await Promise.all(Array.from({ length: parallel }, worker));
  return took;
}

/** Milliseconds of ROUNDS calls of a command without arguments, one at a
 * time: from the request until the whole answer has arrived (not parsed). */
async function timedCalls(app, command, rounds = 10) {
  const took = [];
  let bytes = 0;
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    const res = await request(app, { method: 'POST', path: `/api/invoke/${command}`, body: '' });
    took.push(performance.now() - t0);
    if (res.status !== 200 || !res.body.startsWith('{"ok":')) throw new Error(`${command}: ${res.status}`);
    bytes = res.body.length;
  }
  took.sort((a, b) => a - b);
  return {
    rounds,
    min: round(took[0], 1),
    median: round(took[Math.floor(rounds / 2)], 1),
    max: round(took[rounds - 1], 1),
    answer_bytes: bytes,
  };
}

const spread = (took) => {
  took.sort((a, b) => a - b);
  const n = took.length;
  return { rounds: n, min: round(took[0], 1), median: round(took[Math.floor(n / 2)], 1), max: round(took[n - 1], 1) };
};

/** Milliseconds of ROUNDS requests on one kept-alive raw socket, from the
 * request until Content-Length bytes of answer have arrived: no HTTP client,
 * nothing decoded, so nearly all of it is the server's time and the
 * transfer. `headers` are extra header lines. */
async function rawCalls(app, target, rounds = 10, headers = '') {
  const socket = net.connect(app.port, '127.0.0.1');
  await new Promise((resolve, reject) => socket.once('connect', resolve).once('error', reject));
  socket.setNoDelay(true);
  const took = [];
  let encoding = null;
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    await new Promise((resolve, reject) => {
      let head = Buffer.alloc(0);
      let need = -1;
      let got = 0;
      const onData = (data) => {
        if (need < 0) {
          head = Buffer.concat([head, data]);
          const end = head.indexOf('\r\n\r\n');
          if (end < 0) return;
          const text = head.subarray(0, end).toString('latin1');
          const length = /\r\ncontent-length: *(\d+)/i.exec(text);
          if (!length) return reject(new Error(`${target}: no Content-Length`));
          encoding = /\r\ncontent-encoding: *(\S+)/i.exec(text)?.[1] ?? null;
          need = Number(length[1]);
          got = head.length - end - 4;
        } else {
          got += data.length;
        }
        if (got >= need) {
          socket.off('data', onData);
          resolve();
        }
      };
      socket.on('data', onData);
      socket.write(
        `POST ${target} HTTP/1.1\r\nHost: 127.0.0.1:${app.port}\r\nAuthorization: Bearer ${app.token}\r\n` +
          `Content-Length: 0\r\n${headers}\r\n`,
      );
    });
    took.push(performance.now() - t0);
  }
  socket.destroy();
  return { ...spread(took), content_encoding: encoding };
}

/** A trivial server (node:http in a process of its own) answering every
 * request with `body`; resolves to { port, stop }. */
async function startTrivialServer(body) {
  const file = path.join(root, `trivial-${process.hrtime.bigint()}.json`);
  writeFileSync(file, body);
  const server = spawn(
    process.execPath,
    [
      '-e',
      `const http = require('node:http');
       const body = require('node:fs').readFileSync(process.argv[1]);
       const s = http.createServer((req, res) => {
         req.resume();
         req.on('end', () => {
           res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': body.length });
           res.end(body);
         });
       });
       s.listen(0, '127.0.0.1', () => console.log(s.address().port));`,
      file,
    ],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const port = Number(await new Promise((resolve) => server.stdout.once('data', (d) => resolve(String(d).trim()))));
  return { port, stop: () => server.kill() };
}

/** The client's own share of a list: the same calls against a trivial
 * server answering the same bytes. */
async function trivialServerCalls(body, rounds = 10) {
  const server = await startTrivialServer(body);
  try {
    const trivial = { port: server.port, token: 'unused' };
    const took = [];
    for (let i = 0; i < rounds; i++) {
      const t0 = performance.now();
      const res = await request(trivial, { method: 'POST', path: '/', body: '' });
      took.push(performance.now() - t0);
      if (res.body.length !== body.length) throw new Error('trivial server: short answer');
    }
    return { http_client: spread(took), raw_socket: await rawCalls(trivial, '/', rounds) };
  } finally {
    server.stop();
  }
}

/** Warms this script's HTTP client up before the timed adds: the same
 * calls, 16 in flight, against a trivial server answering as an add does.
 * A cold node client (its code not yet compiled, on two loaded cores) took
 * 30-40 ms per call for its first few hundred calls against that server
 * and 2-3 ms once warm, which made the first adds look slow. Returns the
 * milliseconds per call of the first and the last tenth. */
async function warmClient(calls = 5000) {
  const server = await startTrivialServer('{"ok":1}');
  try {
    const took = await addRunning(
      { port: server.port, token: 'unused' },
      Array.from({ length: calls }, (_, i) => path.join(root, `warm-${i}.torrent`)),
    );
    const tenth = Math.max(1, Math.floor(calls / 10));
    return { calls, first_tenth_ms: round(mean(took.slice(0, tenth)), 1), last_tenth_ms: round(mean(took.slice(-tenth)), 1) };
  } finally {
    server.stop();
  }
}

const mean = (xs) => xs.reduce((a, b) => a + b, 0) / Math.max(1, xs.length);

async function scaleRun() {
  const out = {};
  const app = await startSkelvan();
  const dir = path.join(root, 'torrents-scale');
  mkdirSync(dir);
  const files = writeTinyTorrents(
    dir,
    Array.from({ length: COUNT }, (_, i) => `Scale ${String(i).padStart(6, '0')}`),
    { announce: DEAD_TRACKER },
  );
  // COLD_CLIENT=1 times the adds with a client that is not warmed up.
  if (process.env.COLD_CLIENT !== '1') out.client_warm_up = await warmClient();
  if (process.env.PID_FILE) {
    // For a profiler to attach to the core before the adds start.
    writeFileSync(process.env.PID_FILE, `${app.pid}\n`);
    await sleep(Number(process.env.PID_WAIT_MS ?? 3000));
  }
  let cpu0 = cpuSeconds(app.pid);
  const client0 = process.cpuUsage();
  const t0 = performance.now();
  const took = await addRunning(app, files);
  const client = process.cpuUsage(client0);
  const tenth = Math.max(1, Math.floor(COUNT / 10));
  out.add_running = {
    wall_s: round((performance.now() - t0) / 1000, 2),
    cpu_s: round(cpuSeconds(app.pid) - cpu0, 2),
    // This script's own CPU for the adds, on the same two cores.
    client_cpu_s: round((client.user + client.system) / 1e6, 2),
    first_tenth_ms_per_add: round(mean(took.slice(0, tenth)), 1),
    last_tenth_ms_per_add: round(mean(took.slice(-tenth)), 1),
    // Each tenth in order: where the time per add changes.
    ms_per_add_by_tenth: Array.from({ length: 10 }, (_, k) => round(mean(took.slice(k * tenth, (k + 1) * tenth)), 1)),
  };

  // Let the first announces and resume writes settle, then measure idle
  // (IDLE_AFTER=s: start later, once the dead tracker's retries have spread).
  await sleep(Number(process.env.IDLE_AFTER ?? 10) * 1000);
  cpu0 = cpuSeconds(app.pid);
  await sleep(IDLE_S * 1000);
  out.idle_all_running = {
    seconds: IDLE_S,
    after_adds_s: Number(process.env.IDLE_AFTER ?? 10),
    cpu_s: round(cpuSeconds(app.pid) - cpu0, 2),
    rss_mib: rssMiB(app.pid),
  };

  out.list_ms = await timedCalls(app, 'list_torrents');
  out.global_stats_ms = await timedCalls(app, 'get_global_stats');
  out.list_raw_socket_ms = await rawCalls(app, '/api/invoke/list_torrents');
  out.global_stats_raw_socket_ms = await rawCalls(app, '/api/invoke/get_global_stats');
  // As a browser asks: it accepts gzip.
  out.list_raw_socket_gzip_accepted_ms = await rawCalls(
    app,
    '/api/invoke/list_torrents',
    10,
    'Accept-Encoding: gzip, deflate, br\r\n',
  );
  const listBody = (await request(app, { method: 'POST', path: '/api/invoke/list_torrents', body: '' })).body;
  out.list_trivial_server_ms = await trivialServerCalls(listBody);
  const parseTook = [];
  for (let i = 0; i < 10; i++) {
    const t0 = performance.now();
    JSON.parse(listBody);
    parseTook.push(performance.now() - t0);
  }
  out.list_json_parse_ms = spread(parseTook);

  if (process.env.LISTEN_IDLE !== '0') {
    const listener = listen(app, true);
    await waitFor(() => listener.seen.events >= 3, 30000);
    const events0 = listener.seen.events;
    const wire0 = listener.seen.wire;
    cpu0 = cpuSeconds(app.pid);
    const listenS = Math.max(10, Math.round(IDLE_S / 2));
    await sleep(listenS * 1000);
    out.idle_with_listener = {
      seconds: listenS,
      cpu_s: round(cpuSeconds(app.pid) - cpu0, 2),
      stats_events: listener.seen.events - events0,
      wire_bytes: listener.seen.wire - wire0,
    };
    listener.stop();
  }

  const s0 = performance.now();
  await app.stop();
  out.stop_s = round((performance.now() - s0) / 1000, 2);
  // Where the stop spent its time, from the core's own log.
  out.stop_log = app
    .logText()
    .split('\n')
    .filter((l) => /Stopping the web interface|Saving resume data at exit|exits with status/.test(l));

  const r0 = performance.now();
  const again = await startSkelvan({ dataDir: app.dataDir });
  let listed = 0;
  while (listed < COUNT) {
    const answer = await call(again, 'list_torrents');
    listed = Array.isArray(answer) ? answer.length : 0;
    if (listed < COUNT) await sleep(20);
  }
  out.restart_until_listed_s = round((performance.now() - r0) / 1000, 2);
  out.restart_rss_mib = rssMiB(again.pid);
  // Where the restart spent its time: engine start, restore, web interface.
  out.restart_log = again
    .logText()
    .split('\n')
    .filter((l) => /Starting high-performance engine|Restored \d+ torrent|Web interface listening/.test(l))
    .slice(-3);
  await again.stop();
  return out;
}

const report = { count: COUNT, load_average: os.loadavg().map((x) => round(x, 2)) };
try {
  Object.assign(report, await scaleRun());
  if (process.env.EVENTS === '1') await eventRuns();
} finally {
  killRecorded(process.env.SKELVAN_E2E_PIDS);
  rmSync(root, { recursive: true, force: true });
}
console.log(JSON.stringify(report, null, 2));

async function eventRuns() {
  const quiet = await addAll(false);
  report.add_no_listener = { wall_s: round(quiet.wall, 2), cpu_s: round(quiet.cpu, 2) };
  await quiet.app.stop();

  const heard = await addAll(true);
  report.add_with_listener = {
    wall_s: round(heard.wall, 2),
    cpu_s: round(heard.cpu, 2),
    stats_events: heard.events,
    wire_bytes: heard.wireBytes,
  };
  const app = heard.app;
  report.idle_event_gzip = await idleEventBytes(app, true);
  report.idle_event_plain = await idleEventBytes(app, false);
  await app.stop();
}
