// Opens the page of a running skelvan.exe (scripts/windows_e2e.py) in
// Debian's Chromium and waits until it lists the given torrents by name.
//   node scripts/windows_page.mjs URL NAME...
// Exits non-zero when the page does not load or a name is missing.
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const { chromium } = createRequire(path.join(root, 'ui', 'package.json'))('playwright-core');

const [url, ...names] = process.argv.slice(2);
const profile = mkdtempSync(path.join(os.tmpdir(), 'skelvan-wine-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.SKELVAN_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run'],
});
let failure = null;
try {
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url, { timeout: 120_000 });
  await page.locator('.app-container').waitFor({ timeout: 120_000 });
  for (const name of names) {
    await page.locator('.torrent-row .torrent-name', { hasText: name }).first().waitFor({ timeout: 120_000 });
  }
  if (errors.length) failure = `page errors: ${errors.join('; ')}`;
} catch (e) {
  failure = e.message;
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
if (failure) {
  console.error(`windows_page: ${failure}`);
  process.exit(1);
}
console.log(`windows_page: the page loaded in Chromium and lists ${names.length} torrents`);
