// The per-torrent controls in Chromium against the real core on loopback and
// a local seeder: the context menu's recheck, reannounce, move and magnet
// link, the trackers editor of the detail panel, the queue menu items and
// a torrent's own seeding goal.
import assert from 'node:assert/strict';
import { existsSync, statSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { openApp, screenshot } from './support/browser.mjs';
import { scratchDir } from './support/env.mjs';
import { call, waitFor } from './support/http.mjs';
import { startSkelvan } from './support/skelvan.mjs';
import { stopOwnSwarm, swarm } from './support/swarm.mjs';
import { writeTinyTorrents } from './support/tinyTorrents.mjs';

let app;
let browser;
let page;
let torrents;

before(async () => {
  ({ torrents } = await swarm());
  app = await startSkelvan();
  browser = await openApp(app);
  page = browser.page;
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(page.url()).origin });
  await call(app, 'add_torrent', { source: torrents.single.torrent_file });
  await row(torrents.single.name).locator('.progress-text', { hasText: '100.0%' }).waitFor({ timeout: 60000 });
});

after(async () => {
  await browser?.close();
  await app?.stop('SIGKILL');
  await stopOwnSwarm();
});

const row = (name) => page.locator('.torrent-row', { has: page.locator('.torrent-name', { hasText: name }) });
const summaryOf = async (name) => (await call(app, 'list_torrents')).find((t) => t.name === name);

async function choose(name, label) {
  await row(name).click({ button: 'right' });
  await page.locator('.custom-context-menu .context-menu-item', { hasText: label }).click();
}

const toast = (text) => page.locator('.toast', { hasText: text }).waitFor();

test('the context menu copies the magnet link, rechecks and reannounces', async () => {
  const name = torrents.single.name;
  const { id } = await summaryOf(name);
  await choose(name, 'Copy magnet link');
  await toast('Magnet link copied');
  const { magnet } = await call(app, 'get_magnet_link', { id });
  assert.match(magnet, new RegExp(`^magnet:\\?xt=urn:btih:${torrents.single.info_hash}&dn=`));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), magnet);

  await choose(name, 'Force Recheck');
  await toast('Recheck started');
  await waitFor(async () => (await summaryOf(name)).state === 'seeding' && !(await summaryOf(name)).activity, {
    what: 'the recheck to end seeding',
  });

  await choose(name, 'Force Reannounce');
  await toast('Announced to every tracker');
});

test('moving the data from the menu keeps the torrent complete at the new folder', async () => {
  const name = torrents.single.name;
  const target = scratchDir('moved');
  await choose(name, 'Move Data…');
  const input = page.getByLabel('New folder (absolute path)');
  await input.fill(target);
  await screenshot(page, 'dark-move-dialog');
  await page.locator('.move-dialog .modal-footer .btn-primary').click();
  await toast('Data moved');
  const summary = await summaryOf(name);
  assert.ok(summary.save_path.startsWith(target), summary.save_path);
  const file = path.join(summary.save_path, name);
  const onDisk = existsSync(file) ? file : path.join(summary.save_path, torrents.single.files[0].path);
  assert.equal(statSync(onDisk).size, torrents.single.files[0].size);
  assert.equal(summary.state, 'seeding');

  await choose(name, 'Move Data…');
  await page.getByLabel('New folder (absolute path)').fill('relative/folder');
  await page.locator('.move-dialog .modal-footer .btn-primary').click();
  await toast('must be an absolute path');
});

test('the trackers editor adds, retiers and removes trackers, and refuses a bad URL', async () => {
  const name = torrents.single.name;
  const { id } = await summaryOf(name);
  // The right-clicks above selected the row and opened its panel already.
  const panel = page.locator('.detail-panel');
  if (!(await panel.isVisible())) await row(name).click();
  await panel.locator('.detail-tab', { hasText: 'Trackers' }).click();
  await panel.getByRole('button', { name: 'Edit', exact: true }).click();

  await panel.getByLabel('Add tracker').fill('udp://127.0.0.2:9/announce');
  await panel.getByLabel('Add tracker').press('Enter');
  await panel.getByLabel(/^Tier \d+$/).last().fill('5');
  await screenshot(page, 'dark-trackers-editor');
  await panel.getByRole('button', { name: 'Save trackers' }).click();
  await panel.locator('.trackers-notice', { hasText: 'Trackers saved' }).waitFor();

  const tiers = async () =>
    (await call(app, 'get_torrent_detail', { id })).trackers.filter((t) => t.tier !== null).map((t) => [t.url, t.tier]);
  assert.deepEqual(
    (await tiers()).find(([url]) => url === 'udp://127.0.0.2:9/announce'),
    ['udp://127.0.0.2:9/announce', 5],
  );
  await panel.locator('td', { hasText: 'udp://127.0.0.2:9/announce' }).waitFor();

  await panel.getByRole('button', { name: 'Edit', exact: true }).click();
  await panel.getByLabel('Remove udp://127.0.0.2:9/announce').click();
  await panel.getByLabel('Add tracker').fill('ftp://127.0.0.1/announce');
  await panel.getByLabel('Add tracker').press('Enter');
  await panel.getByRole('button', { name: 'Save trackers' }).click();
  await panel.locator('.trackers-notice', { hasText: 'Invalid tracker URL' }).waitFor();
  await panel.getByLabel('Remove ftp://127.0.0.1/announce').click();
  await panel.getByRole('button', { name: 'Save trackers' }).click();
  await panel.locator('.trackers-notice', { hasText: 'Trackers saved' }).waitFor();
  assert.ok(!(await tiers()).some(([url]) => url.startsWith('udp://127.0.0.2:9')));
});

test('with one active download, "Move to top of queue" swaps the running and the queued torrent', async () => {
  const dialog = page.locator('.settings-dialog');
  await page.locator('.app-header .btn-icon').last().click();
  await dialog.locator('.settings-nav-btn', { hasText: 'Network' }).click();
  await dialog.locator('label.checkbox-label', { hasText: 'Queue torrents' }).locator('input').check();
  await dialog.locator('#settings-max-downloads').fill('1');
  await dialog.locator('.modal-footer button[type=submit]').click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(app.readConfig().queueing_enabled, true);
  assert.equal(app.readConfig().max_active_downloads, 1);

  // A real download from the rate-limited seeder takes the one slot; a
  // torrent with no peers at all waits behind it.
  const slow = torrents.slow.name;
  await call(app, 'add_torrent', { source: torrents.slow.torrent_file });
  await row(slow).locator('.status-badge.downloading').first().waitFor({ timeout: 60000 });
  const [waiting] = writeTinyTorrents(scratchDir('queued'), ['queued-behind.bin']);
  await call(app, 'add_torrent', { source: waiting });
  const queued = (name) => row(name).locator('.col-status .status-badge.queued', { hasText: 'Queued' });
  await queued('queued-behind.bin').waitFor({ timeout: 60000 });
  assert.equal(await queued(slow).count(), 0);

  await choose('queued-behind.bin', 'Move to top of queue');
  await queued(slow).waitFor({ timeout: 60000 });
  await queued('queued-behind.bin').waitFor({ state: 'detached', timeout: 60000 });
  assert.equal((await summaryOf(slow)).state, 'queued');
  await screenshot(page, 'dark-queue-swapped');

  await choose('queued-behind.bin', 'Move to bottom of queue');
  await queued('queued-behind.bin').waitFor({ timeout: 60000 });
  await queued(slow).waitFor({ state: 'detached', timeout: 60000 });
});

test('a seeding goal set in the general tab pauses the torrent and is shown again after a reload', async () => {
  const name = torrents.single.name;
  const { id } = await summaryOf(name);
  const panel = page.locator('.detail-panel');
  // A right-click selects only this row and opens its panel, whatever was selected before.
  const openGeneral = async () => {
    await row(name).click({ button: 'right' });
    await page.keyboard.press('Escape');
    await page.locator('.custom-context-menu').waitFor({ state: 'detached' });
    await panel.locator('.detail-tab', { hasText: 'General' }).click();
  };
  await openGeneral();
  // A ratio of 0 is reached at once by a seeding torrent.
  await panel.getByLabel('Ratio limit').fill('0');
  await panel.getByLabel('Seeding time (min)').fill('90');
  await panel.getByRole('button', { name: 'Apply goals' }).click();
  await panel.locator('.limits-notice', { hasText: 'Seeding goals saved' }).waitFor();
  await row(name).locator('.col-status .status-badge.paused').waitFor({ timeout: 60000 });

  await page.reload();
  await page.locator('.app-container').waitFor();
  await openGeneral();
  assert.equal(await panel.getByLabel('Ratio limit').inputValue(), '0');
  assert.equal(await panel.getByLabel('Seeding time (min)').inputValue(), '90');
  const detail = await call(app, 'get_torrent_detail', { id });
  assert.deepEqual([detail.seed_ratio_limit, detail.seed_time_limit_minutes], [0, 90]);

  // Empty follows the global goal again (none here): resumed, it keeps seeding.
  await panel.getByLabel('Ratio limit').fill('');
  await panel.getByLabel('Seeding time (min)').fill('');
  await panel.getByRole('button', { name: 'Apply goals' }).click();
  await panel.locator('.limits-notice', { hasText: 'Seeding goals saved' }).waitFor();
  await call(app, 'resume_torrent', { id });
  await waitFor(async () => (await summaryOf(name)).state === 'seeding', { what: 'the torrent to seed again' });
  const cleared = await call(app, 'get_torrent_detail', { id });
  assert.deepEqual([cleared.seed_ratio_limit, cleared.seed_time_limit_minutes], [null, null]);
});
