// The network tab and the turtle button in Chromium against the real core
// (loopback profile): a listen port changed from the page is opened at once on
// 127.0.0.1, and the alternative limits switch on and off from the header.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, test } from 'node:test';
import { openApp } from './support/browser.mjs';
import { waitFor } from './support/http.mjs';
import { startSkelvan } from './support/skelvan.mjs';

let app;
let browser;
let page;

before(async () => {
  app = await startSkelvan();
  browser = await openApp(app);
  page = browser.page;
});

after(async () => {
  await browser?.close();
  await app?.stop('SIGKILL');
});

const dialog = () => page.locator('.settings-dialog');

/** A port nothing listens on now (ephemeral ports are above 1024). */
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

test('a listen port saved in the network tab is written and opened without a restart', async () => {
  const port = await freePort();
  await page.locator('.app-header .btn-icon').last().click();
  await dialog().locator('.settings-nav-btn', { hasText: 'Network' }).click();
  const field = dialog().locator('#settings-listen-port');
  assert.equal(await field.inputValue(), '4240');
  await field.fill(String(port));
  await dialog().locator('label.checkbox-label', { hasText: 'Queue torrents' }).locator('input').check();
  await dialog().locator('.modal-footer button[type=submit]').click();
  await dialog().waitFor({ state: 'detached' });

  const saved = app.readConfig();
  assert.equal(saved.listen_port, port);
  assert.equal(saved.queueing_enabled, true);
  await waitFor(() => accepts(port), { timeoutMs: 20000, what: `the core listening on 127.0.0.1:${port}` });
});

test('the turtle button switches the alternative speed limits on and off', async () => {
  const turtle = page.locator('.app-header .alt-speed-toggle');
  assert.equal(await turtle.getAttribute('aria-pressed'), 'false');
  await turtle.click();
  await page.locator('.app-header .alt-speed-toggle[aria-pressed="true"]').waitFor();
  assert.equal(app.readConfig().alt_speed_enabled, true);
  await turtle.click();
  await page.locator('.app-header .alt-speed-toggle[aria-pressed="false"]').waitFor();
  assert.equal(app.readConfig().alt_speed_enabled, false);
});
