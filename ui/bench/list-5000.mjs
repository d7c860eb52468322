// The list at 5,000 paused torrents in headless Chromium (software rendering)
// against the real core on loopback: scrolling frame times and long tasks,
// the time from a stats event to the next painted frame, and the bytes of one
// stats event on the wire with and without gzip. Prints one JSON report.
// A benchmark, not a test: nothing here passes or fails on speed.
//
//   cd ui && SKELVAN_BINARY=$PWD/../build/release/skelvan node bench/list-5000.mjs [count]
//
// SKELVAN_BENCH_DIR=<folder> keeps the core's data folder there and reuses it on the next run
// (only the missing torrents are added), so that adding 5,000 torrents is paid once.
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { openApp } from '../e2e/support/browser.mjs';
import { call, waitFor } from '../e2e/support/http.mjs';
import { killRecorded } from '../e2e/support/processes.mjs';
import { defaultConfig, startSkelvan } from '../e2e/support/skelvan.mjs';
import { addPaused, writeTinyTorrents } from '../e2e/support/tinyTorrents.mjs';

const COUNT = Number(process.argv[2] ?? 5000);
const SCROLL_MS = 6000;
const KEEP = process.env.SKELVAN_BENCH_DIR ? path.resolve(process.env.SKELVAN_BENCH_DIR) : null;

const root = mkdtempSync(path.join(os.tmpdir(), 'skelvan-bench-'));
process.env.SKELVAN_E2E_TMP = root;
process.env.SKELVAN_E2E_PIDS = path.join(root, 'pids');
mkdirSync(process.env.SKELVAN_E2E_PIDS);

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] : NaN;
};
const round = (x) => Math.round(x * 10) / 10;

/** Bytes on the wire of the second stats event (the first may be partial), raw and decoded. */
function statsEventBytes(app, acceptGzip) {
  return new Promise((resolve, reject) => {
    const req = http.get(
      {
        host: '127.0.0.1',
        port: app.port,
        path: '/api/events',
        headers: {
          Host: `127.0.0.1:${app.port}`,
          Authorization: `Bearer ${app.token}`,
          Accept: 'text/event-stream',
          ...(acceptGzip ? { 'Accept-Encoding': 'gzip' } : {}),
        },
      },
      (res) => {
        const gz = res.headers['content-encoding'] === 'gzip';
        let wire = 0;
        let text = '';
        const decoded = gz ? res.pipe(zlib.createGunzip({ flush: zlib.constants.Z_SYNC_FLUSH })) : res;
        res.on('data', (d) => (wire += d.length));
        const marks = [];
        decoded.on('data', (d) => {
          text += d.toString('utf8');
          let end;
          while ((end = text.indexOf('\n\n')) >= 0) {
            const block = text.slice(0, end);
            text = text.slice(end + 2);
            if (block.includes('"torrent://stats"')) marks.push({ wire, bytes: Buffer.byteLength(block) });
            if (marks.length === 3) {
              req.destroy();
              resolve({ gzip: gz, wire_bytes: marks[2].wire - marks[1].wire, event_bytes: marks[2].bytes });
              return;
            }
          }
        });
      },
    );
    req.on('error', (e) => (req.destroyed ? undefined : reject(e)));
    setTimeout(() => {
      req.destroy();
      reject(new Error('no stats events within 90 s'));
    }, 90000);
  });
}

// Runs in the page before it loads: time each stats event from its arrival to the frame after,
// and note whether it was a whole list or only the changes (a delta). `__replay(n)` hands the
// page n deltas of one changed row built from the last real event (a whole list with a seq
// first, unmeasured), for a core that still sends whole lists.
function timeEvents() {
  const Orig = window.EventSource;
  window.__events = [];
  let handler = null;
  let lastData = null;
  const timed = (ev, replayed) => {
    const t0 = performance.now();
    handler(ev);
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => {
        const ms = performance.now() - t0;
        const data = typeof ev.data === 'string' ? ev.data : '';
        if (!data.includes('"torrent://stats"')) return;
        const kind = replayed ? 'replayed_delta' : data.includes('"full":false') ? 'delta' : 'full';
        window.__events.push({ ms, kind, bytes: data.length });
      };
      ch.port2.postMessage(0);
    });
  };
  window.EventSource = class extends Orig {
    set onmessage(fn) {
      handler = fn;
      super.onmessage = (ev) => {
        if (typeof ev.data === 'string' && ev.data.includes('"torrent://stats"')) lastData = ev.data;
        timed(ev, false);
      };
    }
    get onmessage() {
      return super.onmessage;
    }
  };
  window.__replay = async (n) => {
    const base = JSON.parse(lastData).payload;
    let seq = 1_000_000;
    handler(new MessageEvent('message', { data: JSON.stringify({ event: 'torrent://stats', payload: { ...base, seq, full: true, removed: [] } }) }));
    for (let i = 0; i < n; i++) {
      await new Promise((r) => setTimeout(r, 50));
      const row = base.torrents[(i * 7919) % base.torrents.length];
      const changed = { ...row, progress: (row.progress + 1 + i) % 100, uploaded_bytes: row.uploaded_bytes + 1024 * (i + 1) };
      const payload = { ...base, seq: ++seq, full: false, torrents: [changed], removed: [] };
      timed(new MessageEvent('message', { data: JSON.stringify({ event: 'torrent://stats', payload }) }), true);
    }
  };
}

/** The data folder to run on: a kept one (SKELVAN_BENCH_DIR) or a fresh scratch one. */
function benchDataDir() {
  if (!KEEP) return undefined;
  const data = path.join(KEEP, 'data');
  if (!existsSync(path.join(data, 'config.json'))) {
    mkdirSync(data, { recursive: true });
    mkdirSync(path.join(KEEP, 'downloads'), { recursive: true });
    writeFileSync(path.join(data, 'config.json'), JSON.stringify(defaultConfig(path.join(KEEP, 'downloads')), null, 2));
  }
  return data;
}

function eventFigures(samples) {
  const ms = samples.map((e) => e.ms);
  return {
    samples: samples.length,
    median: round(pct(ms, 50)),
    max: round(Math.max(...ms)),
    bytes_median: pct(
      samples.map((e) => e.bytes),
      50,
    ),
  };
}

async function main() {
  let app;
  let browser;
  try {
    app = await startSkelvan({ dataDir: benchDataDir() });
    const t0 = Date.now();
    const held = (await call(app, 'get_global_stats')).total_torrents;
    if (held < COUNT) {
      const names = Array.from({ length: COUNT - held }, (_, i) => `Bench torrent ${held + i + 1}.iso`);
      await addPaused(call, app, writeTinyTorrents(mkdtempSync(path.join(root, 'tiny-')), names));
    }
    const addSeconds = (Date.now() - t0) / 1000;
    const shown = Math.max(COUNT, held);

    browser = await openApp(app, { width: 1920, height: 1080 });
    const { page } = browser;
    await page.context().addInitScript(timeEvents);
    await page.reload();
    await waitFor(async () => (await page.locator('.nav-item[data-filter="all"] .nav-count').textContent()) === String(shown), {
      timeoutMs: 60000,
      what: `${shown} torrents in the list`,
    });

    // Idle: a few stats events with nothing else going on.
    await page.evaluate(() => (window.__events.length = 0));
    await page.waitForTimeout(6000);
    const idleEvents = await page.evaluate(() => window.__events.slice());

    const scroll = await page.evaluate(async (ms) => {
      const el = document.querySelector('.table-container');
      const longTasks = [];
      const obs = new PerformanceObserver((list) => {
        for (const e of list.getEntries()) longTasks.push(e.duration);
      });
      obs.observe({ type: 'longtask', buffered: false });
      const frames = [];
      await new Promise((resolve) => {
        let last = performance.now();
        const start = last;
        const step = (now) => {
          frames.push(now - last);
          last = now;
          el.scrollTop = el.scrollTop + 60 >= el.scrollHeight - el.clientHeight ? 0 : el.scrollTop + 60;
          if (now - start < ms) requestAnimationFrame(step);
          else resolve();
        };
        requestAnimationFrame(step);
      });
      obs.disconnect();
      return { frames: frames.slice(1), longTasks };
    }, SCROLL_MS);

    // A core that sends whole lists: replay small deltas built from its last event, right after
    // a real event so that the next real one does not land between them.
    let replayed = [];
    if (!idleEvents.some((e) => e.kind === 'delta')) {
      await page.evaluate(() => (window.__events.length = 0));
      await waitFor(async () => (await page.evaluate(() => window.__events.length)) > 0, { what: 'a stats event' });
      await page.evaluate(() => window.__replay(10));
      await page.waitForTimeout(300);
      replayed = await page.evaluate(() => window.__events.filter((e) => e.kind === 'replayed_delta'));
    }

    // A loaded machine may not deliver three events in time: the other figures still count.
    const plain = await statsEventBytes(app, false).catch((e) => ({ error: e.message }));
    const gzip = await statsEventBytes(app, true).catch((e) => ({ error: e.message }));
    const fps = 1000 / (scroll.frames.reduce((a, b) => a + b, 0) / scroll.frames.length);
    const report = {
      torrents: shown,
      reused: held,
      add_seconds: round(addSeconds),
      scroll: {
        fps: round(fps),
        frame_ms_p50: round(pct(scroll.frames, 50)),
        frame_ms_p95: round(pct(scroll.frames, 95)),
        frame_ms_max: round(Math.max(...scroll.frames)),
        long_tasks: scroll.longTasks.length,
        long_task_ms_max: round(Math.max(0, ...scroll.longTasks)),
      },
      stats_event_to_frame_ms: {
        full: eventFigures(idleEvents.filter((e) => e.kind === 'full')),
        delta: eventFigures(idleEvents.filter((e) => e.kind === 'delta')),
        replayed_delta: eventFigures(replayed),
      },
      stats_event_wire: { plain, gzip },
    };
    console.log(JSON.stringify(report, null, 2));
  } finally {
    await browser?.close().catch(() => {});
    // A kept folder is closed properly so that its resume data is complete for the next run.
    await app?.stop(KEEP ? 'SIGTERM' : 'SIGKILL', 120000).catch(() => {});
    killRecorded(process.env.SKELVAN_E2E_PIDS);
    rmSync(root, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
