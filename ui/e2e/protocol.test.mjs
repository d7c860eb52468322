// The headless HTTP protocol against the real binary: access control, the
// command surface over POST, the event stream, and stopping with SIGTERM.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { call, collectEvents, invoke, request, waitFor } from './support/http.mjs';
import { startSkelvan } from './support/skelvan.mjs';
import { swarm, stopOwnSwarm } from './support/swarm.mjs';

let app;
const instances = [];

before(async () => {
  app = await startSkelvan();
  instances.push(app);
});

after(async () => {
  for (const a of instances) await a.stop('SIGKILL');
  await stopOwnSwarm();
});

describe('access control', () => {
  test('without the token nothing is served and nothing runs', async () => {
    const cases = [
      { name: 'page', method: 'GET', path: '/' },
      { name: 'asset', method: 'GET', path: '/index.html' },
      { name: 'command', method: 'POST', path: '/api/invoke/pause_all', body: '{}' },
      { name: 'events', method: 'GET', path: '/api/events' },
      { name: 'wrong bearer', method: 'GET', path: '/', token: '0'.repeat(32) },
      { name: 'wrong token in the address', method: 'GET', path: `/?token=${'0'.repeat(32)}` },
    ];
    for (const c of cases) {
      const res = await request(app, { token: null, ...c });
      assert.equal(res.status, 401, c.name);
      assert.equal(res.headers['set-cookie'], undefined, c.name);
    }
  });

  test('a foreign Host or a cross-site Origin gets 403 and changes nothing', async () => {
    const rebinding = await request(app, { headers: { Host: `evil.example:${app.port}` } });
    assert.equal(rebinding.status, 403);
    const byName = await request(app, { headers: { Host: `localhost:${app.port}` } });
    assert.equal(byName.status, 200);

    const before = await call(app, 'get_config');
    const forged = await request(app, {
      method: 'POST',
      path: '/api/invoke/update_config',
      headers: { Origin: 'http://evil.example' },
      body: JSON.stringify({ config: { ...before, theme: before.theme === 'light' ? 'dark' : 'light' } }),
    });
    assert.equal(forged.status, 403);
    assert.deepEqual(await call(app, 'get_config'), before);

    const sameOrigin = await request(app, {
      method: 'POST',
      path: '/api/invoke/get_config',
      headers: { Origin: app.origin },
      body: '{}',
    });
    assert.equal(sameOrigin.status, 200);
  });

  test('the printed address sets an HttpOnly SameSite=Strict cookie that opens the page and the API', async () => {
    const res = await request(app, { path: `/?token=${app.token}`, token: null });
    assert.equal(res.status, 303);
    assert.equal(res.headers.location, '/');
    const setCookie = res.headers['set-cookie'][0];
    assert.match(setCookie, /HttpOnly/);
    assert.match(setCookie, /SameSite=Strict/);
    const cookie = setCookie.split(';')[0];

    const page = await request(app, { token: null, headers: { Cookie: cookie } });
    assert.equal(page.status, 200);
    assert.match(page.headers['content-type'], /^text\/html/);
    assert.match(page.headers['content-security-policy'], /default-src 'self'/);
    assert.doesNotMatch(page.headers['content-security-policy'], /unsafe|\*/);
    assert.equal(page.headers['x-content-type-options'], 'nosniff');
    assert.equal(page.headers['referrer-policy'], 'no-referrer');

    const api = await request(app, {
      method: 'POST',
      path: '/api/invoke/get_trackers',
      token: null,
      headers: { Cookie: cookie, Origin: app.origin },
      body: '{}',
    });
    assert.equal(api.status, 200);
    assert.equal(api.headers['cache-control'], 'no-store');
    assert.ok(Array.isArray(JSON.parse(api.body).ok));

    assert.equal((await request(app, { path: '/no-such-file.js' })).status, 404);
  });

  test('a body over 1 MiB is refused with 413; one just under it is read', async () => {
    const big = await request(app, { method: 'POST', path: '/api/invoke/get_config', body: ' '.repeat(1024 * 1024 + 1) });
    assert.equal(big.status, 413);
    const padded = JSON.stringify({ pad: 'x'.repeat(1024 * 1024 - 64) });
    const res = await request(app, { method: 'POST', path: '/api/invoke/get_config', body: padded });
    assert.equal(res.status, 200);
    assert.ok('ok' in JSON.parse(res.body));
  });
});

describe('commands', () => {
  test('unknown commands and bad arguments answer with the core error texts', async () => {
    const unknown = await invoke(app, 'get_stats', {});
    assert.match(unknown.error, /get_stats/);

    const missing = await invoke(app, 'delete_torrent', { id: 0 });
    assert.match(missing.error, /deleteFiles/);
    assert.match(missing.error, /delete_torrent/);

    const wrongType = await invoke(app, 'pause_torrent', { id: '5' });
    assert.match(wrongType.error, /`id`.*`pause_torrent`/);

    // No desktop to open folders with.
    const opened = await invoke(app, 'open_directory', { path: app.root });
    assert.match(opened.error, /not available in headless mode/);

    // An empty body is an empty argument object.
    assert.deepEqual((await invoke(app, 'get_trackers')).ok, (await invoke(app, 'get_trackers', {})).ok);
  });

  test('get_config and update_config round trip, and config.json holds the change', async () => {
    const original = await call(app, 'get_config');
    const changed = { ...original, language: 'es', theme: 'light', upload_limit_kbps: 250 };
    assert.equal(await call(app, 'update_config', { config: changed }), null);
    assert.deepEqual(await call(app, 'get_config'), changed);
    const onDisk = app.readConfig();
    assert.equal(onDisk.language, 'es');
    assert.equal(onDisk.theme, 'light');
    assert.equal(onDisk.upload_limit_kbps, 250);
    await call(app, 'update_config', { config: original });
  });
});

describe('events', () => {
  test('torrent://stats arrives about once a second with GlobalStats', async () => {
    const messages = await collectEvents(
      app,
      (m) => m.filter((e) => e.event === 'torrent://stats').length >= 5,
      15000,
    );
    const stats = messages.filter((e) => e.event === 'torrent://stats');
    assert.ok(stats.length >= 5, `only ${stats.length} stats events`);
    const payload = stats.at(-1).payload;
    for (const key of ['seq', 'full', 'total_download_speed', 'total_upload_speed', 'active_downloads', 'active_seeds', 'total_torrents', 'torrents', 'removed']) {
      assert.ok(key in payload, key);
    }
    // One seq per event, whoever emitted it; the answer names the last one sent.
    for (let i = 1; i < stats.length; i++) assert.equal(stats[i].payload.seq, stats[i - 1].payload.seq + 1);
    const whole = await call(app, 'get_global_stats');
    assert.equal(whole.full, true);
    assert.deepEqual(whole.removed, []);
    assert.ok(whole.seq >= payload.seq, `answer seq ${whole.seq} after event seq ${payload.seq}`);
    // Four intervals after the first (which may follow an emitting command).
    const span = stats.at(-1).at - stats[1].at;
    const mean = span / (stats.length - 2);
    assert.ok(mean > 600 && mean < 1600, `mean interval ${mean} ms`);
  });
});

describe('lifecycle', () => {
  test('a source given on the command line reaches the first browser as skelvan://open-source', async () => {
    const withSource = await startSkelvan({ args: ['incoming/some.torrent'] });
    instances.push(withSource);
    const messages = await collectEvents(withSource, (m) => m.some((e) => e.event === 'skelvan://open-source'));
    const handed = messages.find((e) => e.event === 'skelvan://open-source');
    assert.ok(handed, `no open-source event in ${JSON.stringify(messages.map((e) => e.event))}`);
    assert.equal(handed.payload, path.join(withSource.root, 'incoming', 'some.torrent'));
    // Only the first browser gets it.
    const later = await collectEvents(withSource, (m) => m.some((e) => e.event === 'torrent://stats'));
    assert.ok(!later.some((e) => e.event === 'skelvan://open-source'));
    await withSource.stop('SIGKILL');
  });

  test('the token never reaches the log', async () => {
    await request(app, { path: `/?token=${app.token}`, token: null });
    const log = await waitFor(() => app.logText(), { what: 'the log file' });
    assert.ok(log.includes('IPC '), 'the log holds the command lines');
    assert.ok(!log.includes(app.token), 'the token is in the log');
  });

  test('SIGTERM saves and exits 0; a restart finds the torrents again with a new token', async () => {
    const { torrents } = await swarm();
    const id = await call(app, 'add_torrent', { source: torrents.single.torrent_file });
    await waitFor(async () => (await call(app, 'list_torrents')).some((t) => t.id === id), { what: 'the added torrent' });

    const exit = await app.stop('SIGTERM');
    assert.deepEqual(exit, { code: 0, signal: null });

    const again = await startSkelvan({ dataDir: app.dataDir });
    instances.push(again);
    assert.notEqual(again.token, app.token);
    const list = await call(again, 'list_torrents');
    const found = list.find((t) => t.id === id);
    assert.ok(found, `torrent ${id} missing after restart: ${JSON.stringify(list)}`);
    assert.equal(found.name, torrents.single.name);
    assert.equal((await request(again, { token: app.token })).status, 401);
  });
});
