// Warning states in the list, in Chromium against the real core on loopback: a torrent nobody
// seeds, whose only tracker (on 127.0.0.1, nothing listening) fails, gets the "Stalled" badge and
// the tracker's error as a warning mark, and the Errors filter lists it.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, test } from 'node:test';
import { openApp, screenshot } from './support/browser.mjs';
import { call } from './support/http.mjs';
import { scratchDir } from './support/env.mjs';
import { startSkelvan } from './support/skelvan.mjs';
import { writeTinyTorrents } from './support/tinyTorrents.mjs';

let app;
let browser;
let page;

/** A loopback port that nothing listens on (taken, then released). */
async function deadPort() {
  const server = net.createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

before(async () => {
  app = await startSkelvan();
  browser = await openApp(app);
  page = browser.page;
});

after(async () => {
  await browser?.close();
  await app?.stop('SIGKILL');
});

test('a peerless torrent with a failing tracker shows "Stalled", a warning mark, and is listed under Errors', async () => {
  const announce = `http://127.0.0.1:${await deadPort()}/announce`;
  const [file] = writeTinyTorrents(scratchDir('warn-torrents'), ['Nobody Seeds This'], { announce });
  await call(app, 'add_torrent', { source: file });
  const row = page.locator('.torrent-row', { has: page.locator('.torrent-name', { hasText: 'Nobody Seeds This' }) });
  await row.waitFor();

  // The core calls a download stalled after a minute without peers or progress.
  await row.locator('.col-status .status-badge.stalled', { hasText: 'Stalled' }).waitFor({ timeout: 180000 });
  const mark = row.locator('.tracker-warning-mark');
  await mark.waitFor({ timeout: 180000 });
  assert.notEqual((await mark.getAttribute('title')) ?? '', '');
  await screenshot(page, 'dark-list-warnings');

  const errors = page.locator('.nav-item[data-filter="error"]');
  await errors.locator('.nav-count.with-warnings', { hasText: '1' }).waitFor();
  await errors.click();
  await row.waitFor();
  assert.deepEqual(browser.problems, []);
});
