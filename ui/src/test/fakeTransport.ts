import type { Transport } from '../bridge/types';

type Handler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

/**
 * An in-memory transport: commands answered by handlers, events pushed by the test.
 * `readyCalls` holds, for each `ready()`, the events subscribed at that moment; `onReady` runs
 * inside it, as the shell sends what it held back.
 */
export function fakeTransport(
  handlers: Record<string, Handler>,
  kind: 'desktop' | 'http' = 'desktop',
  onReady: () => void = () => {},
) {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const readyCalls: string[][] = [];
  const transport: Transport = {
    kind,
    capabilities:
      kind === 'desktop'
        ? { dialogs: true, dropPaths: true, openPath: true, playVideo: true }
        : { dialogs: false, dropPaths: false, openPath: false, playVideo: false },
    async invoke<T>(command: string, args: Record<string, unknown> = {}) {
      calls.push({ command, args });
      const h = handlers[command];
      if (!h) throw `command ${command} not found`;
      return (await h(args)) as T;
    },
    async listen<T>(event: string, cb: (p: T) => void) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(cb as (p: unknown) => void);
      return () => set!.delete(cb as (p: unknown) => void);
    },
    async openDialog() {
      return null;
    },
    async openUrl() {},
    async onDragDrop() {
      return () => {};
    },
    uploadTorrent:
      kind === 'http'
        ? async (file: Blob) => {
            calls.push({ command: 'upload', args: { file } });
            const h = handlers.upload;
            if (!h) throw 'upload not handled';
            return (await h({ file })) as { source: string; name: string; info_hash: string };
          }
        : undefined,
    async ready() {
      readyCalls.push([...listeners].filter(([, set]) => set.size > 0).map(([event]) => event).sort());
      onReady();
    },
  };
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((cb) => cb(payload));
  return { transport, calls, emit, readyCalls };
}
