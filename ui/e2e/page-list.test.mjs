// The list as a daily tool, in Chromium against the real core: search, sort,
// a Shift range paused in one batch, keyboard moves, Escape and focus in
// dialogs, and the detail panel's resize.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { openApp, screenshot } from './support/browser.mjs';
import { call, waitFor } from './support/http.mjs';
import { scratchDir } from './support/env.mjs';
import { startSkelvan } from './support/skelvan.mjs';
import { addPaused, writeTinyTorrents } from './support/tinyTorrents.mjs';

const NAMES = ['Episode 10', 'Episode 2', 'Película de verano', 'Episode 1', 'Zebra notes', 'alpha'];

let app;
let browser;
let page;

before(async () => {
  app = await startSkelvan();
  await addPaused(call, app, writeTinyTorrents(scratchDir('tiny'), NAMES));
  browser = await openApp(app, { width: 1280, height: 800 });
  page = browser.page;
  await waitFor(async () => (await page.locator('.torrent-row').count()) === NAMES.length, { what: 'all rows' });
});

after(async () => {
  await browser?.close();
  await app?.stop('SIGKILL');
});

const shown = () => page.locator('.torrent-row .torrent-name').allTextContents();
const exactly = (name) => new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);
const row = (name) => page.locator('.torrent-row', { has: page.locator('.torrent-name', { hasText: exactly(name) }) });
const focusedTag = () => page.evaluate(() => document.activeElement?.className ?? '');

test('search filters as one types, ignoring case and accents; Escape clears; the sidebar keeps whole counts', async () => {
  await page.keyboard.press('/');
  assert.match(await focusedTag(), /search-input/);
  await page.keyboard.type('PELICULA');
  await waitFor(async () => (await shown()).join() === 'Película de verano', { what: 'one match' });
  assert.equal(await page.locator('.nav-item[data-filter="all"] .nav-count').textContent(), String(NAMES.length));
  await page.keyboard.type('x');
  await page.locator('.empty-state', { hasText: 'No torrents match “PELICULAx”' }).waitFor();
  await page.keyboard.press('Escape');
  await waitFor(async () => (await shown()).length === NAMES.length, { what: 'the whole list back' });
  await page.locator('.table-container').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('Control+f');
  assert.match(await focusedTag(), /search-input/);
  await page.keyboard.press('Escape');
});

test('clicking a header sorts naturally, again reverses, and the order survives a reload', async () => {
  await page.locator('th[data-sort="name"] button').click();
  const header = page.locator('th[data-sort="name"]');
  // Name ascending is the default, so the first click on it reverses.
  const firstSort = await header.getAttribute('aria-sort');
  if (firstSort === 'descending') await page.locator('th[data-sort="name"] button').click();
  assert.equal(await header.getAttribute('aria-sort'), 'ascending');
  assert.deepEqual(await shown(), ['alpha', 'Episode 1', 'Episode 2', 'Episode 10', 'Película de verano', 'Zebra notes']);
  await page.locator('th[data-sort="size"] button').click();
  await page.locator('th[data-sort="size"] button').click();
  assert.equal(await page.locator('th[data-sort="size"]').getAttribute('aria-sort'), 'descending');
  const bySize = await shown();
  await page.reload();
  await waitFor(async () => (await shown()).length === NAMES.length, { what: 'rows after reload' });
  assert.equal(await page.locator('th[data-sort="size"]').getAttribute('aria-sort'), 'descending');
  assert.deepEqual(await shown(), bySize);
  await page.locator('th[data-sort="name"] button').click();
});

test('a Shift range is resumed and paused in one batch each', async () => {
  await row('Episode 1').click();
  await row('Episode 10').click({ modifiers: ['Shift'] });
  await page.locator('.selection-bar', { hasText: '3 selected' }).waitFor();
  const commands = [];
  page.on('request', (r) => {
    if (r.url().includes('/api/invoke/')) commands.push([r.url().split('/').pop(), r.postData()]);
  });
  await page.locator('.selection-bar button[title="Resume"]').click();
  const ids = (await call(app, 'list_torrents')).filter((t) => /^Episode/.test(t.name)).map((t) => t.id);
  await waitFor(async () => (await call(app, 'list_torrents')).filter((t) => ids.includes(t.id) && t.state !== 'paused').length === 3, {
    what: 'three torrents running',
  });
  await page.locator('.selection-bar button[title="Pause"]').click();
  await waitFor(async () => (await call(app, 'list_torrents')).filter((t) => ids.includes(t.id) && t.state === 'paused').length === 3, {
    what: 'three torrents paused again',
  });
  const batches = commands.filter(([c]) => c === 'pause_torrents' || c === 'resume_torrents');
  assert.deepEqual(batches.map(([c]) => c), ['resume_torrents', 'pause_torrents']);
  assert.deepEqual(JSON.parse(batches[1][1]).ids.sort(), ids.sort());
  assert.ok(!commands.some(([c]) => c === 'pause_torrent' || c === 'resume_torrent'), 'no per-row commands');
  await page.locator('.selection-bar button[title="Clear"]').click();
});

test('rows by keyboard: arrows move and extend, Enter opens the panel, Delete asks, Escape unwinds', async () => {
  await row('alpha').click();
  const grid = page.locator('.table-container');
  await grid.focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Shift+ArrowDown');
  assert.equal(await page.locator('.torrent-row[aria-selected="true"]').count(), 2);
  const focused = page.locator('.torrent-row.focused');
  assert.equal(await focused.locator('.torrent-name').textContent(), 'Episode 2');
  const ring = await focused.evaluate((el) => getComputedStyle(el).outlineStyle);
  assert.equal(ring, 'solid');
  await page.keyboard.press('Enter');
  await page.locator('.detail-panel .detail-content', { hasText: 'Episode 2' }).waitFor();

  await page.keyboard.press('Delete');
  const dialog = page.locator('.modal-dialog', { hasText: '2 torrents' });
  await dialog.waitFor();
  // Focus stays inside: Tab and Shift+Tab walk around the dialog's own controls.
  for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
    await page.keyboard.press(key);
    assert.ok(await dialog.evaluate((d) => d.contains(document.activeElement)), `focus left the dialog after ${key}`);
  }
  // Enter must not delete.
  await page.locator('.delete-files-option input').focus();
  await page.keyboard.press('Enter');
  assert.equal(await dialog.count(), 1);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  assert.match(await focusedTag(), /table-container/, 'focus back on the list');
  assert.equal((await call(app, 'list_torrents')).length, NAMES.length);
  await page.locator('.detail-panel').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('.detail-panel').waitFor({ state: 'detached' });
});

for (const [what, opener, dialog] of [
  ['settings', '.app-header button[title="Settings"]', '.modal-dialog.settings-dialog'],
  ['add', '.app-header .btn-primary', '.modal-dialog.add-torrent-dialog'],
]) {
  test(`the ${what} dialog keeps focus inside and gives it back to its opener`, async () => {
    const button = page.locator(opener);
    await button.focus();
    await page.keyboard.press('Enter');
    const box = page.locator(dialog);
    await box.waitFor();
    for (let i = 0; i < 30; i++) {
      await page.keyboard.press(i % 5 === 4 ? 'Shift+Tab' : 'Tab');
      assert.ok(await box.evaluate((d) => d.contains(document.activeElement)), `focus left the dialog at step ${i}`);
    }
    await page.keyboard.press('Escape');
    await box.waitFor({ state: 'detached' });
    assert.equal(await button.evaluate((b) => b === document.activeElement), true);
  });
}

test('the detail panel resizes by its top border within 160 px and 75 %, remembers, and toggles on double-click', async () => {
  await row('alpha').click();
  const panel = page.locator('.detail-panel');
  await panel.waitFor();
  const handle = page.locator('.detail-resize');
  const height = () => panel.evaluate((p) => p.getBoundingClientRect().height);
  const drag = async (dy) => {
    const box = await handle.boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y + dy, { steps: 4 });
    await page.mouse.up();
  };
  await drag(-2000);
  assert.equal(await height(), 600, '75 % of 800');
  await drag(2000);
  assert.equal(await height(), 160);
  await drag(-140);
  assert.equal(await height(), 300);
  await handle.dblclick();
  assert.equal(await height(), 600);
  await handle.dblclick();
  assert.equal(await height(), 300);
  await screenshot(page, 'list-resized-panel');
  await page.reload();
  await row('alpha').click();
  await panel.waitFor();
  assert.equal(await height(), 300, 'remembered after a reload');
  assert.deepEqual(browser.problems, []);
});
