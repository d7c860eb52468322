// Plain HTTP against a headless Skelvan, with full control over Host,
// Origin and the body (node:http; fetch would set Host itself).
import http from 'node:http';

export function request(app, { method = 'GET', path = '/', headers = {}, body, token = app.token } = {}) {
  const all = { Host: `127.0.0.1:${app.port}`, ...headers };
  if (token) all.Authorization = `Bearer ${token}`;
  if (body !== undefined) {
    all['Content-Type'] ??= 'application/json';
    all['Content-Length'] = Buffer.byteLength(body);
  }
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: app.port, method, path, headers: all }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () =>
        resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('utf8') }),
      );
    });
    req.on('error', (e) => {
      // The server may answer and close before a large body is sent.
      if (e.code === 'EPIPE' || e.code === 'ECONNRESET') return;
      reject(e);
    });
    if (body !== undefined) req.write(body);
    req.end();
  });
}

/** Runs a command; resolves with the parsed answer ({ok} or {error}). */
export async function invoke(app, command, args) {
  const res = await request(app, {
    method: 'POST',
    path: `/api/invoke/${command}`,
    body: args === undefined ? '' : JSON.stringify(args),
  });
  if (res.status !== 200) throw new Error(`${command}: HTTP ${res.status} ${res.body}`);
  return JSON.parse(res.body);
}

/** Runs a command and returns its result, throwing its error text. */
export async function call(app, command, args) {
  const answer = await invoke(app, command, args);
  if ('error' in answer) throw new Error(`${command} failed: ${answer.error}`);
  return answer.ok;
}

/**
 * Listens to /api/events and collects messages until `until(messages)` is
 * true or `timeoutMs` passes; resolves with [{event, payload, at}].
 */
export function collectEvents(app, until, timeoutMs = 10000) {
  return new Promise((resolve, reject) => {
    const messages = [];
    let buffer = '';
    const req = http.get(
      {
        host: '127.0.0.1',
        port: app.port,
        path: '/api/events',
        headers: { Host: `127.0.0.1:${app.port}`, Authorization: `Bearer ${app.token}`, Accept: 'text/event-stream' },
      },
      (res) => {
        if (res.statusCode !== 200) {
          reject(new Error(`/api/events: HTTP ${res.statusCode}`));
          res.resume();
          return;
        }
        res.setEncoding('utf8');
        res.on('data', (d) => {
          buffer += d;
          let end;
          while ((end = buffer.indexOf('\n\n')) >= 0) {
            const block = buffer.slice(0, end);
            buffer = buffer.slice(end + 2);
            const data = block
              .split('\n')
              .filter((l) => l.startsWith('data: '))
              .map((l) => l.slice(6))
              .join('\n');
            if (data) messages.push({ ...JSON.parse(data), at: Date.now() });
          }
          if (until(messages)) finish();
        });
      },
    );
    const timer = setTimeout(finish, timeoutMs);
    function finish() {
      clearTimeout(timer);
      req.destroy();
      resolve(messages);
    }
    req.on('error', (e) => {
      if (!req.destroyed) reject(e);
    });
  });
}

/** Polls `fn` until it returns a truthy value; throws with `what` at the deadline. */
export async function waitFor(fn, { timeoutMs = 30000, intervalMs = 200, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}
