// The settings dialog in Chromium against the real core: language and theme
// saved to config.json, dismiss restoring the theme, the tracker list.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openApp, screenshot } from './support/browser.mjs';
import { call, waitFor } from './support/http.mjs';
import { startSkelvan } from './support/skelvan.mjs';
import { stopOwnSwarm, swarm } from './support/swarm.mjs';

let app;
let browser;
let page;

before(async () => {
  const { torrents } = await swarm();
  app = await startSkelvan();
  // Something in the list, for the screenshots.
  await call(app, 'add_torrent', { source: torrents.multi.torrent_file });
  browser = await openApp(app);
  page = browser.page;
});

after(async () => {
  await browser?.close();
  await app?.stop('SIGKILL');
  await stopOwnSwarm();
});

const theme = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
const dialog = () => page.locator('.settings-dialog');

async function openSettings() {
  await page.locator('.app-header .btn-icon').last().click();
  await dialog().locator('.settings-nav-btn').first().waitFor();
}

test('Spanish and the light theme are saved, shown at once and written to config.json', async () => {
  await page.locator('.torrent-row').first().waitFor();
  assert.equal(await theme(), 'dark');
  await openSettings();
  await screenshot(page, 'dark-settings');
  await dialog().locator('select#settings-language').selectOption('es');
  await dialog().locator('.theme-toggle-btn', { hasText: 'Claro' }).click();
  assert.equal(await theme(), 'light', 'the theme is previewed live');
  await screenshot(page, 'light-settings');
  await dialog().locator('.modal-footer button[type=submit]').click();

  await page.locator('.toast', { hasText: 'Ajustes guardados' }).waitFor();
  await dialog().waitFor({ state: 'detached' });
  await page.locator('.app-header .btn-primary', { hasText: 'Agregar Torrent' }).waitFor();
  await page.locator('.nav-item', { hasText: 'Todas las Transferencias' }).waitFor();
  assert.equal(await theme(), 'light');
  const saved = app.readConfig();
  assert.equal(saved.language, 'es');
  assert.equal(saved.theme, 'light');
  await screenshot(page, 'light-list');
  await page.locator('.torrent-row').first().click();
  await page.locator('.detail-panel .detail-tab', { hasText: 'Archivos' }).click();
  await page.locator('.detail-panel .file-tree-row.file').first().waitFor();
  await screenshot(page, 'light-detail-files');
  await page.locator('.detail-panel .detail-close').click();
});

test('dismissing the dialog restores the saved theme', async () => {
  await openSettings();
  await dialog().locator('.theme-toggle-btn', { hasText: 'Oscuro' }).click();
  assert.equal(await theme(), 'dark');
  await dialog().locator('.modal-footer .btn-secondary').click();
  await dialog().waitFor({ state: 'detached' });
  assert.equal(await theme(), 'light');
  assert.equal(app.readConfig().theme, 'light');
});

test('the tracker list is edited, saved and restored to the defaults', async () => {
  const defaults = await call(app, 'get_trackers');
  const mine = 'http://127.0.0.1:9/announce';

  await openSettings();
  await dialog().locator('.settings-nav-btn', { hasText: 'Trackers' }).click();
  const area = dialog().locator('.trackers-textarea');
  await area.fill(`${mine}\n# not a tracker\n\n`);
  await dialog().locator('.trackers-count-badge', { hasText: /^1 / }).waitFor();
  await dialog().locator('.modal-footer button[type=submit]').click();
  await dialog().waitFor({ state: 'detached' });
  assert.deepEqual(await call(app, 'get_trackers'), [mine]);

  await openSettings();
  await dialog().locator('.settings-nav-btn', { hasText: 'Trackers' }).click();
  assert.equal((await area.inputValue()).trim(), mine);
  await dialog().locator('.trackers-header-row button').click();
  await dialog().locator('.settings-content', { hasText: 'Lista maestra de trackers restaurada' }).waitFor();
  await waitFor(async () => (await area.inputValue()).split('\n').length === defaults.length, {
    what: 'the default list in the text area',
  });
  await screenshot(page, 'light-settings-trackers');
  await dialog().locator('.modal-footer button[type=submit]').click();
  await dialog().waitFor({ state: 'detached' });
  assert.deepEqual(await call(app, 'get_trackers'), defaults);
  assert.deepEqual(browser.problems, []);
});
