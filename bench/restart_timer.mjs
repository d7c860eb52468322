// Restart of the headless core on one data folder of many torrents, timed
// again and again without adding them each time. The first call fills the
// folder: N tiny distinct torrents whose only tracker is an unreachable
// 127.0.0.1 address, added running through the API, then a stop. Every round
// then starts the core on that folder and times it until `list_torrents`
// holds all N (the same measure as the restart of api_scale.mjs), with the
// phases from the core's own log, and stops it again.
// A benchmark, not a test: nothing here passes or fails on speed.
//
//   cd ui && SKELVAN_BINARY=$PWD/../build/bench/skelvan node ../bench/restart_timer.mjs FOLDER [count] [rounds]
//
// FOLDER is kept between calls (remove it yourself); FOLDER/data-dir.txt
// names the data folder the first call filled.
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { call } from '../ui/e2e/support/http.mjs';
import { killRecorded } from '../ui/e2e/support/processes.mjs';
import { startSkelvan } from '../ui/e2e/support/skelvan.mjs';
import { writeTinyTorrents } from '../ui/e2e/support/tinyTorrents.mjs';

const DEAD_TRACKER = 'http://127.0.0.1:1/announce';

const FOLDER = path.resolve(process.argv[2] ?? '');
const COUNT = Number(process.argv[3] ?? 5000);
const ROUNDS = Number(process.argv[4] ?? 5);
if (!process.argv[2]) {
  console.error('usage: restart_timer.mjs FOLDER [count] [rounds]');
  process.exit(2);
}

process.env.SKELVAN_E2E_TMP = FOLDER;
process.env.SKELVAN_E2E_PIDS = path.join(FOLDER, 'pids');
mkdirSync(process.env.SKELVAN_E2E_PIDS, { recursive: true });
const round = (x, d = 2) => Math.round(x * 10 ** d) / 10 ** d;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** CPU seconds (user + system) of a process and of its busiest threads, by name. */
function cpu(pid) {
  const of = (stat) => {
    const fields = stat.split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;
  };
  const threads = [];
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
      const name = /\((.*)\)/.exec(stat)[1];
      threads.push({ name: Number(tid) === pid ? 'main' : `${name}:${tid}`, s: of(stat) });
    } catch {
      /* ended meanwhile */
    }
  }
  threads.sort((a, b) => b.s - a.s);
  return {
    total_s: of(readFileSync(`/proc/${pid}/stat`, 'utf8')),
    busiest: threads.slice(0, 4).map((t) => `${t.name} ${t.s}`),
  };
}

async function fill() {
  const app = await startSkelvan();
  const dir = path.join(FOLDER, 'torrents');
  mkdirSync(dir, { recursive: true });
  const files = writeTinyTorrents(
    dir,
    Array.from({ length: COUNT }, (_, i) => `Scale ${String(i).padStart(6, '0')}`),
    { announce: DEAD_TRACKER },
  );
  let next = 0;
  const worker = async () => {
    while (next < files.length) {
      const i = next++;
      const answer = await call(app, 'add_torrent', { source: files[i] });
      if (typeof answer !== 'number') throw new Error(`add ${i}: ${JSON.stringify(answer)}`);
    }
  };
  await Promise.all(Array.from({ length: 16 }, worker));
  await app.stop();
  return app.dataDir;
}

/** The milliseconds since the core's first log line of this start for each phase line. */
function phases(logText) {
  const lines = logText.split('\n');
  const startAt = lines.map((l) => /Starting high-performance engine/.test(l)).lastIndexOf(true);
  const stamp = (l) => {
    const m = /(\d\d):(\d\d):(\d\d)\.(\d+)/.exec(l);
    return m ? ((Number(m[1]) * 60 + Number(m[2])) * 60 + Number(m[3])) * 1000 + Number(`0.${m[4]}`) * 1000 : null;
  };
  const t0 = stamp(lines[startAt]);
  const out = {};
  for (const l of lines.slice(startAt)) {
    const t = stamp(l);
    if (t === null || t0 === null) continue;
    if (/Restored \d+ torrent/.test(l)) {
      out.restored_ms = round(t - t0, 0);
      const handed = /handed to the engine in (\d+) ms/.exec(l);
      if (handed) out.read_and_handed_ms = Number(handed[1]);
    }
    if (/Web interface listening/.test(l)) out.web_ms = round(t - t0, 0);
  }
  return out;
}

const report = { count: COUNT, load_average: os.loadavg().map((x) => round(x)) };
try {
  let data = existsSync(path.join(FOLDER, 'data-dir.txt'))
    ? readFileSync(path.join(FOLDER, 'data-dir.txt'), 'utf8').trim()
    : null;
  if (!data) {
    const t0 = performance.now();
    data = await fill();
    writeFileSync(path.join(FOLDER, 'data-dir.txt'), data);
    report.filled_s = round((performance.now() - t0) / 1000);
  }
  report.rounds = [];
  for (let r = 0; r < ROUNDS; r++) {
    const t0 = performance.now();
    const app = await startSkelvan({ dataDir: data });
    const readyMs = performance.now() - t0;
    let listed = 0;
    while (listed < COUNT) {
      const answer = await call(app, 'list_torrents');
      listed = Array.isArray(answer) ? answer.length : 0;
      if (listed < COUNT) await sleep(20);
    }
    const allMs = performance.now() - t0;
    const used = cpu(app.pid);
    const s0 = performance.now();
    await app.stop();
    report.rounds.push({
      address_line_ms: round(readyMs, 0),
      all_listed_ms: round(allMs, 0),
      cpu_s: used.total_s,
      busiest_threads: used.busiest.join(', '),
      ...phases(app.logText()),
      stop_ms: round(performance.now() - s0, 0),
    });
  }
} finally {
  killRecorded(process.env.SKELVAN_E2E_PIDS);
}
console.log(JSON.stringify(report, null, 2));
