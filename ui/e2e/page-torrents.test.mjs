// The page in Chromium against the real core on loopback and a local seeder:
// adding with a file unticked, watching it complete, pause and resume,
// the detail tabs and removal.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, statSync } from 'node:fs';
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

function filesUnder(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...filesUnder(full));
    else out.push(full);
  }
  return out;
}

/** Records every text the status badge of `name` shows from now on. */
async function watchBadge(name) {
  await page.evaluate((torrentName) => {
    const seen = [];
    window.__badgeTexts = seen;
    const read = () => {
      for (const r of document.querySelectorAll('.torrent-row')) {
        if (r.querySelector('.torrent-name')?.textContent === torrentName) {
          const text = r.querySelector('.status-badge-text')?.textContent ?? '';
          if (seen.at(-1) !== text) seen.push(text);
        }
      }
    };
    read();
    new MutationObserver(read).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  }, name);
}

const badgeTexts = () => page.evaluate(() => window.__badgeTexts);

/** Holds the page's calls of `command` until the returned function releases them. */
async function holdCommand(command) {
  let open;
  const gate = new Promise((resolve) => {
    open = resolve;
  });
  const pattern = `**/api/invoke/${command}`;
  const passed = [];
  await page.route(pattern, (route) => {
    const done = gate.then(() => route.continue());
    passed.push(done);
    return done;
  });
  return async () => {
    open();
    await Promise.all(passed);
    await page.unroute(pattern);
  };
}

test('the token in the address becomes a cookie and the page loads without errors', async () => {
  assert.equal(new URL(page.url()).search, '', 'the token stays out of the address bar');
  const cookies = await browser.context.cookies();
  const auth = cookies.find((c) => c.value === app.token);
  assert.ok(auth, 'auth cookie set');
  assert.equal(auth.httpOnly, true);
  assert.equal(auth.sameSite, 'Strict');
  await page.locator('.empty-state').waitFor();
  await screenshot(page, 'dark-empty');
});

test('add a .torrent by its path with one file unticked; it completes and the file stays off disk', async () => {
  const multi = torrents.multi;
  await page.locator('.app-header .btn-primary').click();
  const dialog = page.locator('.modal-dialog');
  await dialog.locator('.add-source-input').fill(multi.torrent_file);
  await dialog.locator('.add-source-input').press('Tab');

  const rows = dialog.locator('.file-tree-row.file');
  await waitFor(async () => (await rows.count()) === multi.files.length, { what: 'the preview file tree' });
  for (const f of multi.files) await dialog.locator('.file-tree-row.file', { hasText: path.basename(f.path) }).waitFor();
  await screenshot(page, 'dark-add-dialog');

  await dialog.locator('.file-tree-row.file', { hasText: 'bonus.bin' }).locator('input[type=checkbox]').uncheck();
  await dialog.locator('.file-tree-row.file.excluded', { hasText: 'bonus.bin' }).waitFor();
  await dialog.locator('.modal-footer .btn-primary').click();

  await page.locator('.toast', { hasText: 'Torrent added to downloads' }).waitFor();
  await row(multi.name).waitFor();
  await row(multi.name).locator('.progress-text', { hasText: '100.0%' }).waitFor({ timeout: 60000 });

  await page.locator('.nav-item', { hasText: 'Completed' }).click();
  await row(multi.name).waitFor();
  await page.locator('.nav-item', { hasText: 'All Transfers' }).click();

  const [summary] = (await call(app, 'list_torrents')).filter((t) => t.name === multi.name);
  const names = filesUnder(summary.save_path).map((f) => path.relative(summary.save_path, f));
  assert.ok(!names.some((n) => n.endsWith('bonus.bin')), `unticked file on disk: ${names}`);
  for (const f of multi.files.filter((x) => !x.path.endsWith('bonus.bin'))) {
    const onDisk = names.find((n) => n.endsWith(f.path));
    assert.ok(onDisk, `${f.path} missing: ${names}`);
    assert.equal(statSync(path.join(summary.save_path, onDisk)).size, f.size);
  }
});

test('the detail panel shows real files, verified pieces, a peer and the trackers', async () => {
  const single = torrents.single;
  const slow = torrents.slow;
  await call(app, 'add_torrent', { source: single.torrent_file });
  await call(app, 'add_torrent', { source: slow.torrent_file });
  await row(single.name).locator('.progress-text', { hasText: '100.0%' }).waitFor({ timeout: 60000 });

  // Files: the torrent added with one file unticked shows both sections.
  const panel = page.locator('.detail-panel');
  await row(torrents.multi.name).click();
  await panel.locator('.detail-tab', { hasText: 'Files' }).click();
  await panel.locator('.detail-tab', { hasText: '(2/3)' }).waitFor();
  await panel.locator('.file-selection-toolbar', { hasText: '2 / 3 selected' }).waitFor();
  await panel.locator('.file-tree-row.file.excluded', { hasText: 'bonus.bin' }).waitFor();
  assert.equal(await panel.locator('.file-tree-row.file:not(.excluded)').count(), 2);
  await screenshot(page, 'dark-detail-files');

  await row(single.name).click();
  await panel.locator('.detail-content', { hasText: single.name }).waitFor();
  await panel.locator('.detail-tab', { hasText: '(1/1)' }).waitFor();

  const pieces = single.total_size / (16 * 1024);
  await panel.locator('.detail-tab', { hasText: 'Pieces' }).click();
  await panel.locator('.detail-tab', { hasText: `(${pieces}/${pieces})` }).waitFor();
  await panel.locator('.pieces-summary-bar', { hasText: '100.0%' }).waitFor();

  await panel.locator('.detail-tab', { hasText: 'Trackers' }).click();
  const trackerUrl = (await swarm()).tracker;
  await panel.locator('.detail-content tr', { hasText: trackerUrl }).locator('.status-badge', { hasText: 'Working' }).waitFor();
  await screenshot(page, 'dark-detail-trackers');

  // A peer row: the rate-limited seeder of the torrent still downloading.
  await row(slow.name).click();
  await panel.locator('.detail-tab', { hasText: 'Peers' }).click();
  await panel.locator('.peer-category-header', { hasText: 'Active Swarm Sessions' }).waitFor({ timeout: 30000 });
  await panel.locator('.detail-content tr', { hasText: '127.0.0.1:' }).first().waitFor();
  await screenshot(page, 'dark-detail-peers');

  await panel.locator('button[title="Close"]').click();
  await panel.waitFor({ state: 'detached' });
  await screenshot(page, 'dark-list');
});

test('pause and resume show their states at once, before the core has the command', async () => {
  const slow = torrents.slow;
  const coreState = async () => (await call(app, 'list_torrents')).find((t) => t.name === slow.name)?.state;
  await row(slow.name).locator('.status-badge-text', { hasText: 'downloading' }).waitFor({ timeout: 30000 });

  let release = await holdCommand('pause_torrent');
  await watchBadge(slow.name);
  await row(slow.name).locator('button[title="Pause"]').click();
  await waitFor(async () => (await badgeTexts()).length >= 2, { timeoutMs: 5000, intervalMs: 20, what: 'a badge change' });
  assert.deepEqual((await badgeTexts()).slice(0, 2), ['downloading', 'paused']);
  assert.equal(await coreState(), 'downloading', 'the command was held back');
  await release();
  await waitFor(async () => (await coreState()) === 'paused', { what: 'the core to report paused' });
  await row(slow.name).locator('button[title="Resume"]').waitFor();

  release = await holdCommand('resume_torrent');
  await watchBadge(slow.name);
  await row(slow.name).locator('button[title="Resume"]').click();
  // Less than 100 %: "initializing" until the core says otherwise.
  await waitFor(async () => (await badgeTexts()).length >= 2, { timeoutMs: 5000, intervalMs: 20, what: 'a badge change' });
  assert.deepEqual((await badgeTexts()).slice(0, 2), ['paused', 'initializing']);
  assert.equal(await coreState(), 'paused', 'the command was held back');
  await release();
  await waitFor(async () => (await coreState()) !== 'paused', { what: 'the core to report it running' });
});

test('delete asks for confirmation and removes the torrent with its files', async () => {
  const slow = torrents.slow;
  const [summary] = (await call(app, 'list_torrents')).filter((t) => t.name === slow.name);
  await row(slow.name).locator('button[title="Delete"]').click();
  const dialog = page.locator('.modal-dialog', { hasText: 'Remove Torrent' });
  await dialog.waitFor();
  await dialog.locator('.modal-footer .btn-secondary').click();
  await dialog.waitFor({ state: 'detached' });
  await row(slow.name).waitFor();

  await row(slow.name).locator('button[title="Delete"]').click();
  await dialog.locator('input[type=checkbox]').check();
  await dialog.locator('.modal-footer .btn-primary').click();
  await page.locator('.toast', { hasText: 'Torrent removed' }).waitFor();
  await row(slow.name).waitFor({ state: 'detached' });
  await waitFor(() => !existsSync(path.join(summary.save_path, slow.name)), { what: 'the files to go' });
  assert.ok(!(await call(app, 'list_torrents')).some((t) => t.name === slow.name));
  assert.deepEqual(browser.problems, []);
});
