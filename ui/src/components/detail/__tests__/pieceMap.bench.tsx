// The piece map with 50,000 pieces: per-file spans, the painter's loop (with a recording
// context, jsdom has no canvas) and a re-render of the pieces tab per detail answer.
// From ui/: npx vitest bench --run --config src/components/detail/__tests__/vitest.bench.config.ts
import { bench, describe } from 'vitest';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import type { FileInfoItem, TorrentDetail } from '../../../types';
import { torrent } from '../../../test/fixtures';
import { getTexts } from '../../../i18n/texts';
import { drawPieces, type PieceContext } from '../pieceDraw';
import { filePieceSpans } from '../pieceSpans';
import { PiecesTab } from '../PiecesTab';

const PIECES = 50_000;
const PIECE = 256 * 1024;
const FILES = 1_000;

const states = (seed: number) => Array.from({ length: PIECES }, (_, i) => (i * 7919 + seed) % 3 !== 0);
const files: FileInfoItem[] = Array.from({ length: FILES }, (_, id) => ({
  id,
  filename: `Season\\Episode ${id}.mkv`,
  length: (PIECES / FILES) * PIECE - 1000 + (id % 3) * 1000,
  progress_bytes: 0,
  included: id % 10 !== 0,
  is_video: true,
}));

const detail = (seed: number): TorrentDetail => ({
  summary: torrent({ id: 1 }),
  files,
  pieces_total: PIECES,
  pieces_completed: 0,
  piece_length: PIECE,
  piece_states: states(seed),
  trackers: [],
  peers: [],
});

const ctx: PieceContext = {
  fillStyle: '',
  beginPath() {},
  rect() {},
  roundRect() {},
  fill() {},
  clearRect() {},
  setTransform() {},
};

const map = states(1);
const t = getTexts('en');

describe('piece map, 50,000 pieces', () => {
  bench('per-file spans of 1,000 files', () => {
    filePieceSpans(files, PIECE, PIECES, map);
  });

  bench('paint the visible window (900 px wide, 140 px high)', () => {
    drawPieces(ctx, {
      states: map, start: 0, count: PIECES, cols: 100, offsetY: 2_000, width: 900, height: 140, dpr: 1,
      verifiedColor: '#10b981', pendingColor: 'rgba(255,255,255,0.06)',
    });
  });

  bench('paint every block at once (what an unwindowed map would cost)', () => {
    drawPieces(ctx, {
      states: map, start: 0, count: PIECES, cols: 100, offsetY: 0, width: 900, height: 5000 * 9, dpr: 1,
      verifiedColor: '#10b981', pendingColor: 'rgba(255,255,255,0.06)',
    });
  });

  for (const split of [false, true]) {
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    // Two answers that differ in a few pieces, as successive polls of a downloading torrent do.
    const answers = [detail(1), detail(1)];
    for (const i of [5, 20_000, 49_999]) answers[1].piece_states[i] = !answers[1].piece_states[i];
    let n = 0;
    bench(`re-render the pieces tab for a new answer (${split ? 'split by files' : 'whole map'})`, () => {
      const next = answers[n++ % 2];
      flushSync(() => root.render(<PiecesTab t={t} detail={next} split={split} onSplitChange={() => {}} />));
    });
  }
});
