// The add dialog in Chromium against the real core on loopback and a local seeder: a .torrent
// uploaded through the browser's own file chooser, a torrent that is already in the list, and an
// error that must go away as soon as the source changes.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { openApp, screenshot } from './support/browser.mjs';
import { call, waitFor } from './support/http.mjs';
import { startSkelvan } from './support/skelvan.mjs';
import { stopOwnSwarm, swarm } from './support/swarm.mjs';

let app;
let browser;
let page;
let torrents;

before(async () => {
  ({ torrents } = await swarm());
  app = await startSkelvan();
  browser = await openApp(app);
  page = browser.page;
});

after(async () => {
  await browser?.close();
  await app?.stop('SIGKILL');
  await stopOwnSwarm();
});

const row = (name) => page.locator('.torrent-row', { has: page.locator('.torrent-name', { hasText: name }) });
const dialog = () => page.locator('.modal-dialog');

async function openAddDialog() {
  // A dialog left open by an earlier case closes first.
  while ((await page.locator('.modal-dialog').count()) > 0) await page.keyboard.press('Escape');
  await page.locator('.app-header .btn-primary').click();
  await dialog().locator('.add-source-input').waitFor();
}

test('a .torrent chosen in the browser is uploaded, previewed as a tree and added', async () => {
  const multi = torrents.multi;
  await openAddDialog();
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    dialog().locator('button', { hasText: 'Browse' }).click(),
  ]);
  await chooser.setFiles(multi.torrent_file);

  // The field names the file the user chose, not where the server keeps it.
  await waitFor(async () => (await dialog().locator('.add-source-input').inputValue()) === path.basename(multi.torrent_file), {
    what: 'the chosen file name in the field',
  });
  const files = dialog().locator('.file-tree-row.file');
  await waitFor(async () => (await files.count()) === multi.files.length, { what: 'the uploaded file tree' });
  await dialog().locator('[data-testid="free-space"]').waitFor();
  await screenshot(page, 'dark-add-uploaded');

  await dialog().locator('.modal-footer .btn-primary').click();
  await page.locator('.toast', { hasText: 'Torrent added to downloads' }).waitFor();
  await row(multi.name).waitFor();
  const [added] = (await call(app, 'list_torrents')).filter((t) => t.name === multi.name);
  assert.equal(added.file_count, multi.files.length);
  assert.deepEqual(browser.problems, []);
});

test('a torrent already in the list is recognised, and "Show in list" selects its row', async () => {
  const single = torrents.single;
  while ((await dialog().count()) > 0) await page.keyboard.press('Escape');
  await call(app, 'add_torrent', { source: single.torrent_file });
  await row(single.name).waitFor();
  // Hide the row behind a filter: showing it must bring it back.
  await page.locator('.nav-item[data-filter="paused"]').click();
  await row(single.name).waitFor({ state: 'detached' });

  await openAddDialog();
  await dialog().locator('.add-source-input').fill(single.torrent_file);
  await dialog().locator('.notice-box', { hasText: 'Already in your list' }).waitFor();
  await dialog().locator('.file-tree-row.file').first().waitFor();
  assert.equal(await dialog().locator('.modal-footer .btn-primary').textContent(), 'Show in list');
  await screenshot(page, 'dark-add-duplicate');

  await dialog().locator('.modal-footer .btn-primary').click();
  await dialog().waitFor({ state: 'detached' });
  await row(single.name).and(page.locator('[aria-selected="true"]')).waitFor();
  await page.locator('.detail-panel').waitFor();
  const same = (await call(app, 'list_torrents')).filter((t) => t.name === single.name);
  assert.equal(same.length, 1, 'nothing was added a second time');
});

test('an error goes as soon as the source changes, and the new source previews without leaving the field', async () => {
  const slow = torrents.slow;
  await openAddDialog();
  const field = dialog().locator('.add-source-input');
  await field.fill('magnet:?xt=urn:btih:nothex');
  // No blur: the pause in typing is enough.
  await dialog().locator('.error-box', { hasText: 'Invalid magnet link' }).waitFor();

  await field.fill(slow.torrent_file);
  assert.equal(await dialog().locator('.error-box').count(), 0, 'the old error is gone with the old text');
  await dialog().locator('.file-tree-row.file').first().waitFor();
  assert.equal(await field.evaluate((el) => el === document.activeElement), true);
  assert.equal(await dialog().locator('.error-box').count(), 0);
  await dialog().locator('.modal-footer .btn-secondary').click();
  await dialog().waitFor({ state: 'detached' });
});
