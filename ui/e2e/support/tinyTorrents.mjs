// Tiny single-file .torrent files written on the spot, for lists of many
// torrents added paused: no data, no peers, no tracker (nothing leaves the machine).
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

function bencode(v) {
  if (typeof v === 'number') return Buffer.from(`i${v}e`);
  if (Buffer.isBuffer(v)) return Buffer.concat([Buffer.from(`${v.length}:`), v]);
  if (typeof v === 'string') return bencode(Buffer.from(v, 'utf8'));
  if (Array.isArray(v)) return Buffer.concat([Buffer.from('l'), ...v.map(bencode), Buffer.from('e')]);
  const keys = Object.keys(v).sort();
  return Buffer.concat([Buffer.from('d'), ...keys.flatMap((k) => [bencode(k), bencode(v[k])]), Buffer.from('e')]);
}

/**
 * Writes one .torrent per name into `dir` (sizes vary with the index); returns their paths.
 * `top` adds keys beside `info` (such as an `announce` address on 127.0.0.1).
 */
export function writeTinyTorrents(dir, names, top = {}) {
  return names.map((name, i) => {
    const length = 1024 * (1 + (i % 97));
    const piece = createHash('sha1').update(`${name}:${i}`).digest();
    const info = { length, name, 'piece length': 131072, pieces: piece };
    const file = path.join(dir, `${i}.torrent`);
    writeFileSync(file, bencode({ ...top, info }));
    return file;
  });
}

/**
 * Writes a single-file .torrent of `file` (its real pieces, so that a client
 * holding the file can seed it) to `out`, announcing to `announce`.
 */
export function writeFileTorrent(file, out, announce, pieceLength = 16384) {
  const data = readFileSync(file);
  const hashes = [];
  for (let at = 0; at < data.length; at += pieceLength) {
    hashes.push(createHash('sha1').update(data.subarray(at, at + pieceLength)).digest());
  }
  const info = { length: data.length, name: path.basename(file), 'piece length': pieceLength, pieces: Buffer.concat(hashes) };
  writeFileSync(out, bencode({ announce, info }));
  return out;
}

/** Adds the files paused, a few at a time. */
export async function addPaused(call, app, files, parallel = 16) {
  let next = 0;
  const worker = async () => {
    while (next < files.length) {
      const source = files[next++];
      await call(app, 'add_torrent', { source, startPaused: true });
    }
  };
  await Promise.all(Array.from({ length: parallel }, worker));
}
