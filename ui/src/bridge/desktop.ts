// Transport inside the desktop shell: Qt WebChannel over `qt.webChannelTransport`.
// The shell injects qwebchannel.js, so `QWebChannel` is a global there.
import type { DragDropEvent, OpenDialogOptions, Transport } from './types';

type Signal<A extends unknown[]> = { connect(cb: (...args: A) => void): void };

interface SkelvanObject {
  invoke(callId: string, command: string, argsJson: string): void;
  openDialog(callId: string, optsJson: string): void;
  openUrl(url: string): void;
  pageReady(): void;
  invokeFinished: Signal<[string, boolean, string]>;
  dialogFinished: Signal<[string, string]>;
  event: Signal<[string, string]>;
  dragDrop: Signal<[string, string]>;
}

interface QtWindow {
  qt?: { webChannelTransport?: unknown };
  QWebChannel?: new (
    transport: unknown,
    init: (channel: { objects: Record<string, unknown> }) => void,
  ) => unknown;
}

type Pending = { resolve: (v: unknown) => void; reject: (e: unknown) => void };

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export function hasDesktopShell(win: unknown = globalThis): boolean {
  return Boolean((win as QtWindow).qt?.webChannelTransport);
}

export function createDesktopTransport(win: unknown = globalThis): Transport {
  const w = win as QtWindow;
  let seq = 0;
  const nextId = () => `c${++seq}`;
  const pendingCalls = new Map<string, Pending>();
  const pendingDialogs = new Map<string, Pending>();
  const eventListeners = new Map<string, Set<(payload: unknown) => void>>();
  const dropListeners = new Set<(e: DragDropEvent) => void>();

  let objectPromise: Promise<SkelvanObject> | null = null;
  const object = (): Promise<SkelvanObject> => {
    if (!objectPromise) {
      objectPromise = new Promise<SkelvanObject>((resolve, reject) => {
        const Channel = w.QWebChannel;
        const transport = w.qt?.webChannelTransport;
        if (!Channel || !transport) {
          reject('Desktop bridge is not available');
          return;
        }
        new Channel(transport, (channel) => {
          const obj = channel.objects.skelvan as SkelvanObject | undefined;
          if (!obj) {
            reject('Desktop bridge object is missing');
            return;
          }
          obj.invokeFinished.connect((callId, ok, resultJson) => {
            const p = pendingCalls.get(callId);
            if (!p) return;
            pendingCalls.delete(callId);
            const value = parseJson(resultJson);
            if (ok) p.resolve(value);
            else p.reject(value);
          });
          obj.dialogFinished.connect((callId, resultJson) => {
            const p = pendingDialogs.get(callId);
            if (!p) return;
            pendingDialogs.delete(callId);
            p.resolve(parseJson(resultJson));
          });
          obj.event.connect((name, payloadJson) => {
            const set = eventListeners.get(name);
            if (!set) return;
            const payload = parseJson(payloadJson);
            for (const cb of [...set]) cb(payload);
          });
          obj.dragDrop.connect((type, pathsJson) => {
            const parsed = parseJson(pathsJson);
            const paths = Array.isArray(parsed) ? parsed.filter((p): p is string => typeof p === 'string') : [];
            const e: DragDropEvent = { type: type as DragDropEvent['type'], paths };
            for (const cb of [...dropListeners]) cb(e);
          });
          resolve(obj);
        });
      });
    }
    return objectPromise;
  };

  return {
    kind: 'desktop',
    capabilities: { dialogs: true, dropPaths: true, openPath: true, playVideo: true },

    async invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
      const obj = await object();
      const callId = nextId();
      return new Promise<T>((resolve, reject) => {
        pendingCalls.set(callId, { resolve: resolve as (v: unknown) => void, reject });
        obj.invoke(callId, command, JSON.stringify(args));
      });
    },

    async listen<T>(event: string, cb: (payload: T) => void): Promise<() => void> {
      await object();
      let set = eventListeners.get(event);
      if (!set) {
        set = new Set();
        eventListeners.set(event, set);
      }
      const fn = cb as (payload: unknown) => void;
      set.add(fn);
      return () => {
        set!.delete(fn);
      };
    },

    async openDialog(opts: OpenDialogOptions): Promise<string | string[] | null> {
      const obj = await object();
      const callId = nextId();
      const result = await new Promise<unknown>((resolve, reject) => {
        pendingDialogs.set(callId, { resolve, reject });
        obj.openDialog(callId, JSON.stringify(opts));
      });
      if (result === null || typeof result === 'string') return result;
      if (Array.isArray(result)) return result.filter((p): p is string => typeof p === 'string');
      return null;
    },

    async openUrl(url: string): Promise<void> {
      const obj = await object();
      obj.openUrl(url);
    },

    async onDragDrop(cb: (e: DragDropEvent) => void): Promise<() => void> {
      await object();
      dropListeners.add(cb);
      return () => {
        dropListeners.delete(cb);
      };
    },

    async ready(): Promise<void> {
      const obj = await object();
      obj.pageReady();
    },
  };
}
