import { describe, expect, it } from 'vitest';
import type { FileInfoItem } from '../../../types';
import { filePieceSpans } from '../pieceSpans';
import { groupPeers, trackerStatusClass } from '../peerGroups';

const files = (...lengths: number[]): FileInfoItem[] =>
  lengths.map((length, id) => ({
    id,
    filename: `f${id}.bin`,
    length,
    progress_bytes: 0,
    included: true,
    is_video: false,
  }));

const bits = (s: string) => [...s].map((c) => c === '1');

describe('filePieceSpans', () => {
  // [case, lengths, piece length, pieces total, states, expected [first, last, count, done, percent] per file]
  const cases: [string, number[], number, number, string, [number, number, number, number, number][]][] = [
    [
      'files sharing boundary pieces count them in both',
      [10, 10, 10], 8, 4, '1011',
      [[0, 1, 2, 1, 50], [1, 2, 2, 1, 50], [2, 3, 2, 2, 100]],
    ],
    ['a file ending on a piece boundary keeps to its own pieces', [16, 8], 8, 3, '110', [[0, 1, 2, 2, 100], [2, 2, 1, 0, 0]]],
    ['an empty file sits on the piece at its offset', [8, 0, 8], 8, 2, '01', [[0, 0, 1, 0, 0], [1, 1, 1, 1, 100], [1, 1, 1, 1, 100]]],
    ['the last piece is capped by the piece count', [100], 8, 3, '111', [[0, 2, 3, 3, 100]]],
    ['pieces missing from a short map are left out', [32], 8, 4, '11', [[0, 3, 2, 2, 100]]],
    ['a zero piece length puts every file on piece 0', [5, 5], 0, 0, '', [[0, 0, 0, 0, 0], [0, 0, 0, 0, 0]]],
    ['no pieces at all yields empty spans', [5], 8, 0, '', [[0, -1, 0, 0, 0]]],
  ];

  it.each(cases)('%s', (_name, lengths, pieceLength, total, states, expected) => {
    const spans = filePieceSpans(files(...lengths), pieceLength, total, bits(states));
    expect(spans.map((s) => [s.first, s.last, s.count, s.done, s.percent])).toEqual(expected);
  });

  it('keeps offsets of excluded files', () => {
    const list = files(8, 8);
    list[0].included = false;
    expect(filePieceSpans(list, 8, 2, bits('01'))[1]).toMatchObject({ first: 1, last: 1, done: 1 });
  });

  it('handles a torrent without metadata', () => {
    expect(filePieceSpans([], 0, 0, [])).toEqual([]);
  });
});

describe('peer groups and tracker colours', () => {
  const peer = (addr: string, client: string) => ({ addr, client, down_speed: 0, up_speed: 0 });

  it('sorts the core rows into active, connecting and discovered', () => {
    const rows = [
      ...[1, 2, 3].map((n) => peer(`Swarm Peer #${n} (Encrypted uTP/TCP)`, 'BitTorrent Peer [Active Session]')),
      peer('127.0.0.1:6881', 'qBittorrent 4.6 (uTP)'),
      ...Array.from({ length: 10 }, (_, n) => peer(`Connecting Peer #${n + 1}`, 'Performing Protocol Handshake...')),
      peer('10.0.0.2:51413', 'Performing Protocol Handshake...'),
      peer('Swarm Discovered Pool: 40 in queue (90 total seen)', 'PEX / DHT / Tracker Candidate Pool'),
    ];
    const g = groupPeers(rows);
    expect([g.active.length, g.connecting.length, g.discovered.length]).toEqual([4, 11, 1]);
  });

  it.each([
    ['Idle', 'paused'],
    ['Standby', 'paused'],
    ['Not working: timed out', 'paused'],
    ['Not working: Active torrent limit reached', 'paused'],
    ['Not working: Working set too large', 'paused'],
    ['Updating...', 'paused'],
    ['Not contacted yet', 'paused'],
    ['Working', 'finished'],
    ['Working (Connected)', 'finished'],
    ['Announced / Active', 'finished'],
    ['working', 'paused'],
  ])('status %s is %s', (status, cls) => {
    expect(trackerStatusClass(status)).toBe(cls);
  });
});
