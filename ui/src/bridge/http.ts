// Transport for headless mode: a browser talking to the core's local HTTP server.
// Commands are POSTed as JSON; events arrive as server-sent events.
import type { DragDropEvent, OpenDialogOptions, Transport, UploadedTorrent } from './types';

type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

interface EventSourceLike {
  onmessage: ((ev: MessageEvent) => void) | null;
  close(): void;
}
type EventSourceCtor = new (url: string) => EventSourceLike;

export interface HttpTransportOptions {
  fetch?: FetchLike;
  EventSource?: EventSourceCtor;
  openWindow?: (url: string) => void;
}

/** Short texts for the HTTP statuses that mean the request never reached a command. */
const TRANSPORT_FAILURES: Record<number, string> = {
  401: 'Not authorized (HTTP 401): open the page with the link printed at start-up',
  403: 'Request refused (HTTP 403)',
  413: 'Request too large (HTTP 413)',
};

function errorOf(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

export function createHttpTransport(opts: HttpTransportOptions = {}): Transport {
  const doFetch: FetchLike = opts.fetch ?? ((input, init) => globalThis.fetch(input, init));
  const openWindow =
    opts.openWindow ?? ((url: string) => void globalThis.window?.open(url, '_blank', 'noopener'));
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  let source: EventSourceLike | null = null;

  const ensureSource = () => {
    if (source) return;
    const Ctor = opts.EventSource ?? (globalThis.EventSource as unknown as EventSourceCtor | undefined);
    if (!Ctor) return;
    source = new Ctor('/api/events');
    source.onmessage = (ev: MessageEvent) => {
      let msg: { event?: unknown; payload?: unknown };
      try {
        msg = JSON.parse(String(ev.data));
      } catch {
        return;
      }
      if (typeof msg?.event !== 'string') return;
      const set = listeners.get(msg.event);
      if (!set) return;
      for (const cb of [...set]) cb(msg.payload);
    };
  };

  const releaseSourceIfIdle = () => {
    for (const set of listeners.values()) if (set.size > 0) return;
    source?.close();
    source = null;
  };

  return {
    kind: 'http',
    capabilities: { dialogs: false, dropPaths: false, openPath: false, playVideo: false },

    async invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
      let res: Response;
      try {
        res = await doFetch(`/api/invoke/${encodeURIComponent(command)}`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          credentials: 'same-origin',
          body: JSON.stringify(args),
        });
      } catch (e) {
        throw `Core not reachable: ${errorOf(e)}`;
      }
      const failure = TRANSPORT_FAILURES[res.status];
      if (failure) throw failure;
      if (!res.ok) throw `Request failed (HTTP ${res.status})`;
      let body: unknown;
      try {
        body = await res.json();
      } catch {
        throw 'Malformed answer from the core';
      }
      if (body && typeof body === 'object') {
        if ('error' in body) throw (body as { error: unknown }).error;
        if ('ok' in body) return (body as { ok: T }).ok;
      }
      throw 'Malformed answer from the core';
    },

    async listen<T>(event: string, cb: (payload: T) => void): Promise<() => void> {
      let set = listeners.get(event);
      if (!set) {
        set = new Set();
        listeners.set(event, set);
      }
      const fn = cb as (payload: unknown) => void;
      set.add(fn);
      ensureSource();
      return () => {
        set!.delete(fn);
        releaseSourceIfIdle();
      };
    },

    async openDialog(_opts: OpenDialogOptions): Promise<string | string[] | null> {
      throw 'File dialogs are not available in the browser';
    },

    async openUrl(url: string): Promise<void> {
      openWindow(url);
    },

    async onDragDrop(_cb: (e: DragDropEvent) => void): Promise<() => void> {
      // Browsers never expose native paths; the page's own HTML5 drop handling still works.
      return () => {};
    },

    async ready(): Promise<void> {
      // Nothing to tell: the server hands what it held back to the first event stream.
    },

    async uploadTorrent(file: Blob): Promise<UploadedTorrent> {
      let res: Response;
      try {
        res = await doFetch('/api/upload', {
          method: 'POST',
          headers: { 'Content-Type': 'application/x-bittorrent' },
          credentials: 'same-origin',
          body: file,
        });
      } catch (e) {
        throw `Core not reachable: ${errorOf(e)}`;
      }
      if (!res.ok) {
        // The core explains refusals in a text body ("Not a torrent file: ..."); the transport's
        // own texts cover answers without one.
        const text = (await res.text().catch(() => '')).trim();
        if (text && res.status !== 401) throw text;
        throw TRANSPORT_FAILURES[res.status] ?? `Request failed (HTTP ${res.status})`;
      }
      let body: unknown;
      try {
        body = await res.json();
      } catch {
        throw 'Malformed answer from the core';
      }
      const b = body as Partial<UploadedTorrent> | null;
      if (!b || typeof b.source !== 'string' || b.source === '') throw 'Malformed answer from the core';
      return { source: b.source, name: typeof b.name === 'string' ? b.name : '', info_hash: String(b.info_hash ?? '') };
    },
  };
}
