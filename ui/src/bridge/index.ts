// The page's only door to the core. Everything else imports from here (or from ./api).
import { createDesktopTransport, hasDesktopShell } from './desktop';
import { createHttpTransport } from './http';
import type { Capabilities, DragDropEvent, OpenDialogOptions, Transport, TransportKind } from './types';

export type { Capabilities, DragDropEvent, OpenDialogOptions, TransportKind } from './types';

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
