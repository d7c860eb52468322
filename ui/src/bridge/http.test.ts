import { describe, expect, it, vi } from 'vitest';
import { createHttpTransport } from './http';
import { STATS_EVENT } from './events';

function reply(status: number, body: unknown) {
  return vi.fn(async (_url: string, _init?: RequestInit) =>
    new Response(typeof body === 'string' ? body : JSON.stringify(body), { status }),
  );
}

describe('http transport', () => {
  it('posts the arguments as JSON and resolves with "ok"', async () => {
    const fetch = reply(200, { ok: { id: 7 } });
    const t = createHttpTransport({ fetch });
    await expect(t.invoke('delete_torrent', { id: 7, deleteFiles: true })).resolves.toEqual({ id: 7 });
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe('/api/invoke/delete_torrent');
    expect(init).toMatchObject({ method: 'POST', credentials: 'same-origin' });
    expect(new Headers(init!.headers).get('Content-Type')).toBe('application/json');
    expect(JSON.parse(String(init!.body))).toEqual({ id: 7, deleteFiles: true });
  });

  it('resolves null results and sends {} without arguments', async () => {
    const fetch = reply(200, { ok: null });
    const t = createHttpTransport({ fetch });
    await expect(t.invoke('pause_all')).resolves.toBeNull();
    expect(fetch.mock.calls[0][1]!.body).toBe('{}');
  });

  it('rejects with the core error text unchanged', async () => {
    const t = createHttpTransport({ fetch: reply(200, { error: 'Torrent already exists' }) });
    await expect(t.invoke('add_torrent', { source: 'x' })).rejects.toBe('Torrent already exists');
  });

  it.each([401, 403, 413])('rejects HTTP %i with a short text', async (status) => {
    const t = createHttpTransport({ fetch: reply(status, 'nope') });
    const err = await t.invoke('get_config').catch((e) => e);
    expect(typeof err).toBe('string');
    expect(err).toContain(String(status));
  });

  it('rejects malformed answers and network failures with a text', async () => {
    const bad = createHttpTransport({ fetch: reply(200, 'not json') });
    await expect(bad.invoke('get_config')).rejects.toBeTypeOf('string');
    const down = createHttpTransport({ fetch: vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))) });
    await expect(down.invoke('get_config')).rejects.toContain('Failed to fetch');
  });

  it('dispatches server-sent events by name and closes the stream when nobody listens', async () => {
    const sources: { url: string; onmessage: ((ev: MessageEvent) => void) | null; closed: boolean; close(): void }[] = [];
    class FakeSource {
      onmessage: ((ev: MessageEvent) => void) | null = null;
      closed = false;
      constructor(public url: string) {
        sources.push(this);
      }
      close() {
        this.closed = true;
      }
    }
    const t = createHttpTransport({ fetch: reply(200, {}), EventSource: FakeSource });
    const got: unknown[] = [];
    const un = await t.listen(STATS_EVENT, (p) => got.push(p));
    expect(sources).toHaveLength(1);
    expect(sources[0].url).toBe('/api/events');
    const send = (data: string) => sources[0].onmessage!({ data } as MessageEvent);
    send(JSON.stringify({ event: STATS_EVENT, payload: { total_torrents: 1 } }));
    send(JSON.stringify({ event: 'other', payload: 1 }));
    send('garbage');
    expect(got).toEqual([{ total_torrents: 1 }]);
    un();
    expect(sources[0].closed).toBe(true);
  });

  it('has no native capabilities', () => {
    expect(createHttpTransport().capabilities).toEqual({
      dialogs: false,
      dropPaths: false,
      openPath: false,
      playVideo: false,
    });
  });

  it('uploads a file as its raw bytes with the cookie and resolves with the stored source', async () => {
    const answer = { source: '/data/uploads/x.torrent', name: 'Show', info_hash: 'ab'.repeat(20) };
    const fetch = reply(200, answer);
    const file = new Blob([new Uint8Array([100, 101])]);
    await expect(createHttpTransport({ fetch }).uploadTorrent!(file)).resolves.toEqual(answer);
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe('/api/upload');
    expect(init).toMatchObject({ method: 'POST', credentials: 'same-origin', body: file });
  });

  it.each([
    { status: 400, body: 'Not a torrent file: bencoding error', want: 'Not a torrent file: bencoding error' },
    { status: 413, body: '', want: 'Request too large (HTTP 413)' },
    { status: 413, body: 'File too large: the limit is 10 MiB', want: 'File too large: the limit is 10 MiB' },
    { status: 401, body: 'no token', want: 'Not authorized (HTTP 401): open the page with the link printed at start-up' },
    { status: 500, body: '', want: 'Request failed (HTTP 500)' },
    { status: 200, body: '{"name":"x"}', want: 'Malformed answer from the core' },
  ])('rejects an upload answered $status "$body"', async ({ status, body, want }) => {
    const t = createHttpTransport({ fetch: reply(status, body) });
    await expect(t.uploadTorrent!(new Blob(['x']))).rejects.toBe(want);
  });
});
