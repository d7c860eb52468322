// Shapes shared by the two transports of the bridge.

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type DragDropKind = 'enter' | 'over' | 'drop' | 'leave';

export interface DragDropEvent {
  type: DragDropKind;
  paths: string[];
}

export interface Capabilities {
  /** Native file and folder pickers. */
  dialogs: boolean;
  /** Native paths of files dropped on the window. */
  dropPaths: boolean;
  /** Opening folders with the system's file manager. */
  openPath: boolean;
  /** Starting a media player on the machine. */
  playVideo: boolean;
}

export type TransportKind = 'desktop' | 'http';

/** What the core answers for a .torrent file sent from the browser. */
export interface UploadedTorrent {
  /** The stored copy's path on the server: the source to preview and add. */
  source: string;
  name: string;
  info_hash: string;
}

export interface Transport {
  readonly kind: TransportKind;
  readonly capabilities: Capabilities;
  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen<T>(event: string, cb: (payload: T) => void): Promise<() => void>;
  openDialog(opts: OpenDialogOptions): Promise<string | string[] | null>;
  openUrl(url: string): Promise<void>;
  onDragDrop(cb: (e: DragDropEvent) => void): Promise<() => void>;
  /**
   * Tells the core the page listens now: it may send what it held back until then (such as a
   * source the app was started with). Called once, after the page subscribed to its events.
   */
  ready(): Promise<void>;
  /**
   * Sends a .torrent file's bytes to the core (headless mode only: the browser has no paths).
   * Absent on the desktop, where files are opened by path.
   */
  uploadTorrent?(file: Blob): Promise<UploadedTorrent>;
}
