// Every number the page shows goes through one of these.

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB', 'PB'] as const;

/** Rounds to one decimal and drops a trailing ".0". */
function oneDecimal(v: number): string {
  return String(Math.round(v * 10) / 10);
}

export function formatBytes(n?: number | null): string {
  if (n === undefined || n === null || !n || !Number.isFinite(n)) return '0 B';
  const index = Math.floor(Math.log(n) / Math.log(1024));
  // Below one byte (or a negative / NaN logarithm) there is nothing to show.
  if (!(index >= 0)) return '0 B';
  const i = Math.min(index, BYTE_UNITS.length - 1);
  return `${oneDecimal(n / Math.pow(1024, i))} ${BYTE_UNITS[i]}`;
}

export function formatSpeed(n?: number | null): string {
  if (n === undefined || n === null || !(n > 0)) return '0 KB/s';
  return `${formatBytes(n)}/s`;
}

export function formatRatio(r?: number | null): string {
  if (typeof r !== 'number' || !Number.isFinite(r) || r < 0) return '0.00';
  return r.toFixed(2);
}

export function formatPercent(p?: number | null): string {
  if (typeof p !== 'number' || !Number.isFinite(p)) return '0.0%';
  return `${p.toFixed(1)}%`;
}

export function formatEta(t?: string | null): string {
  if (t === undefined || t === null || t.trim() === '') return '∞';
  return t;
}

export const VIDEO_EXTENSIONS: readonly string[] = [
  'mp4', 'mkv', 'avi', 'mov', 'wmv', 'flv', 'webm', 'm4v',
  'ts', 'vob', 'ogv', '3gp', 'm2ts', 'mpg', 'mpeg', 'divx',
];

export function isVideoFile(name?: string | null): boolean {
  if (name === undefined || name === null) return false;
  const dot = name.lastIndexOf('.');
  const ext = (dot >= 0 ? name.slice(dot + 1) : name).toLowerCase();
  return VIDEO_EXTENSIONS.includes(ext);
}

/** Seconds playable without waiting from `position`: the end of the buffered range holding it, minus it. */
export function readyAheadSeconds(
  buffered: { length: number; start(i: number): number; end(i: number): number },
  position: number,
): number {
  for (let i = 0; i < buffered.length; i++) {
    if (buffered.start(i) <= position && position <= buffered.end(i)) return buffered.end(i) - position;
  }
  return 0;
}
