// The add dialog's file tree with 100,000 files in headless Chromium (software rendering), on the
// in-memory core of preview/ (no core, no network beyond 127.0.0.1): from a click to the next
// painted frame for opening and closing a folder of 10,000 files, ticking and unticking it, and
// ticking one file while it is open. Prints one JSON report. A benchmark, not a test.
//
//   cd ui && npx vite build --config preview/vite.config.ts && node bench/file-tree-chromium.mjs [files]
import { readFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { CHROMIUM } from '../e2e/support/browser.mjs';

const FILES = Number(process.argv[2] ?? 100_000);
const RUNS = 15;
const dist = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'preview', 'dist');
if (!existsSync(path.join(dist, 'index.html'))) throw new Error('build preview/ first (see the header)');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.svg': 'image/svg+xml', '.png': 'image/png' };
const server = http.createServer((req, res) => {
  const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
  const file = path.join(dist, path.normalize(rel));
  if (!file.startsWith(dist) || !existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream' }).end(readFileSync(file));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const port = server.address().port;

const profile = mkdtempSync(path.join(os.tmpdir(), 'skelvan-bench-tree-'));
mkdirSync(profile, { recursive: true });
const context = await chromium.launchPersistentContext(profile, {
  executablePath: CHROMIUM,
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  viewport: { width: 1280, height: 900 },
});
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return Math.round(s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] * 10) / 10;
};

try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(`http://127.0.0.1:${port}/index.html?n=3&live=0&files=${FILES}`);
  await page.locator('.app-header .btn-primary').click();
  const started = Date.now();
  await page.locator('.add-source-input').fill('/bench/pack.torrent');
  await page.locator('.add-source-input').press('Tab');
  await page.locator('.file-tree-row.folder', { hasText: 'Disc 09' }).waitFor({ timeout: 120_000 });
  const previewToTree = Date.now() - started;

  // From dispatching the click to the end of the next painted frame.
  const timeClick = (selector) =>
    page.evaluate(
      (sel) =>
        new Promise((resolve) => {
          const el = document.querySelector(sel);
          if (!el) throw new Error(`missing ${sel}`);
          const t0 = performance.now();
          el.click();
          requestAnimationFrame(() => {
            const ch = new MessageChannel();
            ch.port1.onmessage = () => resolve(performance.now() - t0);
            ch.port2.postMessage(0);
          });
        }),
      selector,
    );
  const toggle = (name) => `button[aria-label="Open or close folder ${name}"]`;
  const box = (label) => `input[aria-label="${label.replace(/\\/g, '\\\\')}"]`;

  const results = { open: [], close: [], untick: [], tick: [], tickOneFile: [] };
  for (let i = 0; i < RUNS; i++) {
    results.open.push(await timeClick(toggle('Disc 03')));
    results.tickOneFile.push(await timeClick(box('Pack\\Disc 03\\track 00002.flac')));
    await timeClick(box('Pack\\Disc 03\\track 00002.flac'));
    results.close.push(await timeClick(toggle('Disc 03')));
    results.untick.push(await timeClick(box('Pack\\Disc 04')));
    results.tick.push(await timeClick(box('Pack\\Disc 04')));
  }
  const report = { files: FILES, runs: RUNS, preview_to_tree_ms: previewToTree, load: os.loadavg().map((x) => Math.round(x * 10) / 10) };
  for (const [k, xs] of Object.entries(results)) report[`${k}_ms`] = { p50: pct(xs, 50), p90: pct(xs, 90), max: pct(xs, 100) };
  console.log(JSON.stringify(report, null, 2));
} finally {
  await context.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
