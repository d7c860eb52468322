import type { FileInfoItem } from '../../types';

/** The pieces one file covers, for the split-by-files map. */
export interface FilePieceSpan {
  file: FileInfoItem;
  /** First piece index the file touches. */
  first: number;
  /** Last piece index the file touches (may lie beyond the map when the map is short). */
  last: number;
  /** First and last index that actually exist in the piece map; `count` 0 when none do. */
  start: number;
  end: number;
  /** Number of the file's pieces present in the map. */
  count: number;
  /** How many of those are verified. */
  done: number;
  /** `done` / `count` in percent, 0 when the file has no piece in the map. */
  percent: number;
}

/**
 * Running count of verified pieces: `prefix[i]` is the number of true entries before index i.
 * Lets every file's count be read in O(1) however many files share a large map.
 */
export function verifiedPrefix(states: readonly boolean[]): Uint32Array {
  const prefix = new Uint32Array(states.length + 1);
  let sum = 0;
  for (let i = 0; i < states.length; i++) {
    if (states[i]) sum++;
    prefix[i + 1] = sum;
  }
  return prefix;
}

/**
 * Walks every file in order with a running byte offset (selected or not, so that offsets stay
 * true) and returns the piece span of each file. A piece on a file boundary belongs to both files.
 */
export function filePieceSpans(
  files: readonly FileInfoItem[],
  pieceLength: number,
  piecesTotal: number,
  states: readonly boolean[],
  prefix: Uint32Array = verifiedPrefix(states),
): FilePieceSpan[] {
  const spans: FilePieceSpan[] = [];
  let offset = 0;
  for (const file of files) {
    const length = file.length;
    const first = pieceLength > 0 ? Math.floor(offset / pieceLength) : 0;
    const last =
      pieceLength > 0 && length > 0
        ? Math.min(piecesTotal - 1, Math.floor((offset + length - 1) / pieceLength))
        : first;
    const start = Math.max(first, 0);
    const end = Math.min(last, states.length - 1);
    const count = end >= start ? end - start + 1 : 0;
    const done = count > 0 ? prefix[end + 1] - prefix[start] : 0;
    spans.push({
      file,
      first,
      last,
      start,
      end,
      count,
      done,
      percent: count > 0 ? (done / count) * 100 : 0,
    });
    offset += length;
  }
  return spans;
}
