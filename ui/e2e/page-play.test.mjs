// The page's own player in Chromium against the real headless core on
// loopback: a short WebM clip comes from a second headless instance that
// seeds it at a few KiB/s, and "Play here" plays it while the torrent is
// still downloading. The list row shows the seconds ready ahead meanwhile.
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { openApp, screenshot } from './support/browser.mjs';
import { scratchDir } from './support/env.mjs';
import { call, waitFor } from './support/http.mjs';
import { startSkelvan } from './support/skelvan.mjs';
import { stopOwnSwarm, swarm } from './support/swarm.mjs';
import { writeFileTorrent } from './support/tinyTorrents.mjs';

// 30 s of VP8 at about 30 kbit/s (115 KB), made once with
// `ffmpeg -f lavfi -i testsrc=duration=30:size=160x120:rate=10 -c:v libvpx -b:v 30k -g 20 -an clip.webm`.
const CLIP = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures', 'clip.webm');
// About the clip's own rate: the whole file takes about half a minute.
const SEED_KIB_PER_S = 4;

let seeder;
let app;
let browser;
let page;
let torrentFile;

before(async () => {
  const { tracker } = await swarm();
  torrentFile = writeFileTorrent(CLIP, path.join(scratchDir('clip'), 'clip.torrent'), tracker);

  seeder = await startSkelvan({ config: { upload_limit_kbps: SEED_KIB_PER_S } });
  // A first add (paused, then taken off the list) tells the folder the
  // torrent's data goes to; added again with the clip there, it seeds.
  const first = await call(seeder, 'add_torrent', { source: torrentFile, startPaused: true });
  const { save_path } = (await call(seeder, 'list_torrents')).find((t) => t.id === first);
  await call(seeder, 'delete_torrent', { id: first, deleteFiles: false });
  copyFileSync(CLIP, path.join(save_path, 'clip.webm'));
  const id = await call(seeder, 'add_torrent', { source: torrentFile });
  await waitFor(async () => (await call(seeder, 'list_torrents')).find((t) => t.id === id).state === 'seeding', {
    timeoutMs: 60000,
    what: 'the second instance to seed the clip',
  });

  app = await startSkelvan();
  browser = await openApp(app);
  page = browser.page;
});

after(async () => {
  await browser?.close();
  await app?.stop('SIGKILL');
  await seeder?.stop('SIGKILL');
  await stopOwnSwarm();
});

test('"Play here" plays the clip while it downloads, and the row shows what is ready ahead', async () => {
  await call(app, 'add_torrent', { source: torrentFile });
  const row = page.locator('.torrent-row', { has: page.locator('.torrent-name', { hasText: 'clip.webm' }) });
  await row.locator('.play-btn').click();
  const dialog = page.locator('.play-video-dialog');
  await dialog.getByRole('button', { name: 'Play here' }).click();
  const video = dialog.locator('video[data-testid="stream-player"]');
  await video.waitFor();

  // Both read in one go: the player has moved on while the data is not all there.
  const seen = await waitFor(
    async () => {
      const [time, progress] = await Promise.all([
        video.evaluate((v) => v.currentTime),
        row.locator('.progress-text').textContent(),
      ]);
      return time >= 1 ? { time, progress } : null;
    },
    { timeoutMs: 90000, intervalMs: 250, what: 'the video to play a second' },
  ).catch(async (e) => {
    const state = await video.evaluate((v) => ({
      time: v.currentTime,
      readyState: v.readyState,
      networkState: v.networkState,
      error: v.error?.message ?? v.error?.code ?? null,
      src: v.currentSrc,
    }));
    const progress = await row.locator('.progress-text').textContent();
    throw new Error(`${e.message}: ${JSON.stringify(state)} at ${progress}; page: ${browser.problems.join(' | ')}`);
  });
  assert.ok(Number.parseFloat(seen.progress) < 100, `played ${seen.time} s only at ${seen.progress}`);
  await screenshot(page, 'dark-play-here');

  // The row tells how far playback can go on from what is verified.
  await row.locator('.row-ready-ahead', { hasText: /ready ahead: \d+ s/ }).waitFor({ timeout: 60000 });
  const summary = (await call(app, 'list_torrents')).find((t) => t.name === 'clip.webm');
  assert.equal(typeof summary.stream_ready_ahead_s, 'number');

  // Closing the player ends the stream, and the row's figure with it.
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await row.locator('.row-ready-ahead').waitFor({ state: 'detached', timeout: 60000 });
});
