// Many torrents through the headless API, against the real core on loopback:
// the time and CPU to add N tiny torrents (with a browser-like listener on
// the event stream, and without), the bytes of one idle stats event at N
// paused torrents (plain and gzip), and the core's CPU over 60 s with N
// running torrents and nobody listening. Prints one JSON report.
// A benchmark, not a test: nothing here passes or fails on speed.
//
//   cd ui && SKELVAN_BINARY=$PWD/../build/release/skelvan node ../bench/api_scale.mjs [count] [idle-seconds]
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { call } from '../ui/e2e/support/http.mjs';
import { killRecorded } from '../ui/e2e/support/processes.mjs';
import { startSkelvan } from '../ui/e2e/support/skelvan.mjs';
import { addPaused, writeTinyTorrents } from '../ui/e2e/support/tinyTorrents.mjs';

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

const report = { count: COUNT };
try {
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

  await call(app, 'resume_all');
  // Let the resumes settle, then measure with nobody listening.
  await new Promise((r) => setTimeout(r, 10000));
  const cpu0 = cpuSeconds(app.pid);
  await new Promise((r) => setTimeout(r, IDLE_S * 1000));
  report.idle_running_no_listener = { seconds: IDLE_S, cpu_s: round(cpuSeconds(app.pid) - cpu0, 2) };
  await app.stop();
} finally {
  killRecorded(process.env.SKELVAN_E2E_PIDS);
  rmSync(root, { recursive: true, force: true });
}
console.log(JSON.stringify(report, null, 2));
