// Debian's Chromium, headless, driven by playwright-core, with a new empty
// profile per launch.
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { artifactsDir, scratchDir } from './env.mjs';
import { childPids, forgetPid, recordPid } from './processes.mjs';

export const CHROMIUM = process.env.SKELVAN_CHROMIUM ?? '/usr/bin/chromium';
const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

/**
 * Opens the printed address of `app` in a fresh browser profile and waits
 * for the page. Console errors and page errors (a CSP refusal among them) are
 * collected in `problems`.
 */
export async function openApp(app, { width = 1280, height = 800 } = {}) {
  const profile = scratchDir('chromium-profile');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: FLAGS,
    viewport: { width, height },
  });
  const pids = childPids(process.pid, 'chrom');
  for (const pid of pids) recordPid(pid, 'chromium');

  const close = async () => {
    await context.close();
    for (const pid of pids) forgetPid(pid);
    rmSync(profile, { recursive: true, force: true });
  };

  const page = context.pages()[0] ?? (await context.newPage());
  const problems = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') problems.push(`console: ${msg.text()}`);
  });
  page.on('pageerror', (err) => problems.push(`page: ${err.message}`));

  try {
    await page.goto(app.url);
    await page.locator('.app-container').waitFor();
  } catch (e) {
    // A browser left open would keep the test file from ending.
    const body = await page.content().catch(() => '');
    await close();
    throw new Error(`the page did not load: ${e.message}\n${body.slice(0, 500)}`);
  }
  return { context, page, problems, close };
}

export async function screenshot(page, name) {
  mkdirSync(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, `${name}.png`) });
}
