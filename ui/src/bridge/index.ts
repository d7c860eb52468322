// The page's only door to the core. Everything else imports from here (or from ./api).
import { createDesktopTransport, hasDesktopShell } from './desktop';
import { createHttpTransport } from './http';
import type { Capabilities, DragDropEvent, OpenDialogOptions, Transport, TransportKind, UploadedTorrent } from './types';

export type { Capabilities, DragDropEvent, OpenDialogOptions, TransportKind, UploadedTorrent } from './types';

let active: Transport | null = null;

// Chosen on first use: the shell's user script has run by then.
function current(): Transport {
  if (!active) active = hasDesktopShell() ? createDesktopTransport() : createHttpTransport();
  return active;
}

/** Replaces the transport (tests and the fake-data preview). */
export function setTransport(t: Transport | null): void {
  active = t;
}

export function transport(): TransportKind {
  return current().kind;
}

export function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  return current().invoke<T>(command, args);
}

export function listen<T>(event: string, cb: (payload: T) => void): Promise<() => void> {
  return current().listen<T>(event, cb);
}

export function openDialog(opts: OpenDialogOptions): Promise<string | string[] | null> {
  return current().openDialog(opts);
}

export function openUrl(url: string): Promise<void> {
  return current().openUrl(url);
}

export function onDragDrop(cb: (e: DragDropEvent) => void): Promise<() => void> {
  return current().onDragDrop(cb);
}

/** Tells the core that the page has subscribed to its events (see `Transport.ready`). */
export function ready(): Promise<void> {
  return current().ready();
}

/** True where .torrent files are sent as bytes (the browser); false where they are opened by path. */
export function canUploadTorrents(): boolean {
  return typeof current().uploadTorrent === 'function';
}

/** Sends a .torrent file to the core; only where `canUploadTorrents()`. */
export function uploadTorrent(file: Blob): Promise<UploadedTorrent> {
  const t = current();
  if (!t.uploadTorrent) return Promise.reject('Uploading files is not available here');
  return t.uploadTorrent(file);
}

/** What the current transport can do; everything is false in the browser. */
export const capabilities: Capabilities = {
  get dialogs() {
    return current().capabilities.dialogs;
  },
  get dropPaths() {
    return current().capabilities.dropPaths;
  },
  get openPath() {
    return current().capabilities.openPath;
  },
  get playVideo() {
    return current().capabilities.playVideo;
  },
};
