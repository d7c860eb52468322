// The list at 5,000 paused torrents in headless Chromium (software rendering)
// against the real core on loopback: scrolling frame times and long tasks,
// the time from a stats event to the next painted frame, and the bytes of one
// stats event on the wire with and without gzip. Prints one JSON report.
// A benchmark, not a test: nothing here passes or fails on speed.
//
//   cd ui && SKELVAN_BINARY=$PWD/../build/release/skelvan node bench/list-5000.mjs [count]
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { openApp } from '../e2e/support/browser.mjs';
import { call, waitFor } from '../e2e/support/http.mjs';
import { killRecorded } from '../e2e/support/processes.mjs';
import { startSkelvan } from '../e2e/support/skelvan.mjs';
import { addPaused, writeTinyTorrents } from '../e2e/support/tinyTorrents.mjs';

const COUNT = Number(process.argv[2] ?? 5000);
const SCROLL_MS = 6000;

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
      reject(new Error('no stats events within 20 s'));
    }, 20000);
  });
}

// Runs in the page before it loads: time each stats event from its arrival to the frame after.
function timeEvents() {
  const Orig = window.EventSource;
  window.__events = [];
  window.EventSource = class extends Orig {
    set onmessage(fn) {
      super.onmessage = (ev) => {
        const t0 = performance.now();
        fn(ev);
        requestAnimationFrame(() => {
          const ch = new MessageChannel();
          ch.port1.onmessage = () => window.__events.push(performance.now() - t0);
          ch.port2.postMessage(0);
        });
      };
    }
    get onmessage() {
      return super.onmessage;
    }
  };
}

async function main() {
  let app;
  let browser;
  try {
    app = await startSkelvan();
    const t0 = Date.now();
    await addPaused(call, app, writeTinyTorrents(mkdtempSync(path.join(root, 'tiny-')), Array.from({ length: COUNT }, (_, i) => `Bench torrent ${i + 1}.iso`)));
    const addSeconds = (Date.now() - t0) / 1000;

    browser = await openApp(app, { width: 1920, height: 1080 });
    const { page } = browser;
    await page.context().addInitScript(timeEvents);
    await page.reload();
    await waitFor(async () => (await page.locator('.nav-item[data-filter="all"] .nav-count').textContent()) === String(COUNT), {
      timeoutMs: 60000,
      what: `${COUNT} torrents in the list`,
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

    const plain = await statsEventBytes(app, false);
    const gzip = await statsEventBytes(app, true);
    const fps = 1000 / (scroll.frames.reduce((a, b) => a + b, 0) / scroll.frames.length);
    const report = {
      torrents: COUNT,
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
        samples: idleEvents.length,
        median: round(pct(idleEvents, 50)),
        max: round(Math.max(...idleEvents)),
      },
      stats_event_wire: { plain, gzip },
    };
    console.log(JSON.stringify(report, null, 2));
  } finally {
    await browser?.close().catch(() => {});
    await app?.stop('SIGKILL').catch(() => {});
    killRecorded(process.env.SKELVAN_E2E_PIDS);
    rmSync(root, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
