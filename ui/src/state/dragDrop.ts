// Which dropped things become add-dialog sources.

const isTorrentPath = (p: string) => p.toLowerCase().endsWith('.torrent');

/** Native drop paths (desktop shell): every path ending in ".torrent", any case. */
export function torrentPathsFromNative(paths: readonly string[]): string[] {
  return paths.filter((p) => typeof p === 'string' && isTorrentPath(p));
}

export interface DroppedFile {
  name: string;
  type: string;
  /** Full path, where the platform exposes one. */
  path?: string;
}

export interface DroppedData {
  files: ArrayLike<DroppedFile>;
  getData(format: string): string;
}

/**
 * Sources from a page-level (HTML5) drop. Files win over text: when files were dropped, only
 * they are looked at. A file is only usable with its full path — the core opens it by path and
 * a bare file name would also override the path the desktop shell hands over for the same drop.
 * Text counts when it is a magnet link, a .torrent address or an http(s) link.
 */
export function sourcesFromDrop(data: DroppedData): string[] {
  if (data.files && data.files.length > 0) {
    const out: string[] = [];
    for (let i = 0; i < data.files.length; i++) {
      const f = data.files[i];
      const full = typeof f.path === 'string' && f.path !== '' ? f.path : null;
      const looksTorrent = isTorrentPath(full ?? f.name) || (f.type ?? '').includes('torrent');
      if (looksTorrent && full) out.push(full);
    }
    return out;
  }
  let text = '';
  try {
    text = data.getData('text/plain') || data.getData('text/uri-list') || '';
  } catch {
    text = '';
  }
  const trimmed = text.trim();
  if (trimmed.startsWith('magnet:') || trimmed.endsWith('.torrent') || trimmed.startsWith('http')) {
    return [trimmed];
  }
  return [];
}

/**
 * Files of a page-level drop to send to the core as bytes (the browser, which exposes no paths):
 * those named ".torrent" or typed as torrents, in the order dropped.
 */
export function torrentFilesToUpload<F extends DroppedFile>(files: ArrayLike<F> | null | undefined): F[] {
  const out: F[] = [];
  if (!files) return out;
  for (let i = 0; i < files.length; i++) {
    const f = files[i];
    if (isTorrentPath(f.name ?? '') || (f.type ?? '').includes('torrent')) out.push(f);
  }
  return out;
}
