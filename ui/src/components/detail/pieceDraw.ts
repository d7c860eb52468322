/** Geometry of the piece map: 7 px blocks with 2 px gaps, as the list's CSS grid would lay them out. */
export const BLOCK = 7;
export const GAP = 2;
export const PITCH = BLOCK + GAP;

/** The drawing calls the map needs; a subset of CanvasRenderingContext2D so benches can fake it. */
export interface PieceContext {
  fillStyle: string | CanvasGradient | CanvasPattern;
  beginPath(): void;
  rect(x: number, y: number, w: number, h: number): void;
  roundRect?: (x: number, y: number, w: number, h: number, radii?: number) => void;
  fill(): void;
  clearRect(x: number, y: number, w: number, h: number): void;
  setTransform(a: number, b: number, c: number, d: number, e: number, f: number): void;
}

export function columnsFor(width: number): number {
  return Math.max(1, Math.floor((width + GAP) / PITCH));
}

/** Height in CSS pixels of a map of `count` blocks laid out in `cols` columns. */
export function mapHeight(count: number, cols: number): number {
  if (count <= 0) return 0;
  return Math.ceil(count / cols) * PITCH - GAP;
}

export interface DrawRequest {
  states: readonly boolean[];
  /** Index of the first piece shown and number of pieces shown from there. */
  start: number;
  count: number;
  cols: number;
  /** Vertical offset, in CSS pixels, of the visible window inside the whole map. */
  offsetY: number;
  /** Size of the visible window in CSS pixels. */
  width: number;
  height: number;
  dpr: number;
  verifiedColor: string;
  pendingColor: string;
}

/**
 * Paints the rows of the map that fall inside the visible window. Every piece is its own block;
 * the blocks of each colour go into one path so a window costs two fills however many pieces it
 * shows. Returns the number of blocks painted.
 */
export function drawPieces(ctx: PieceContext, r: DrawRequest): number {
  ctx.setTransform(r.dpr, 0, 0, r.dpr, 0, 0);
  ctx.clearRect(0, 0, r.width, r.height);
  if (r.count <= 0) return 0;
  const firstRow = Math.max(0, Math.floor(r.offsetY / PITCH));
  const lastRow = Math.min(Math.ceil(r.count / r.cols) - 1, Math.floor((r.offsetY + r.height) / PITCH));
  const endIndex = r.start + r.count;
  const rounded = typeof ctx.roundRect === 'function';
  let painted = 0;
  for (const verified of [false, true]) {
    ctx.fillStyle = verified ? r.verifiedColor : r.pendingColor;
    ctx.beginPath();
    for (let row = firstRow; row <= lastRow; row++) {
      const y = row * PITCH - r.offsetY;
      let index = r.start + row * r.cols;
      for (let col = 0; col < r.cols && index < endIndex; col++, index++) {
        if (!!r.states[index] !== verified) continue;
        if (rounded) ctx.roundRect!(col * PITCH, y, BLOCK, BLOCK, 1);
        else ctx.rect(col * PITCH, y, BLOCK, BLOCK);
        painted++;
      }
    }
    ctx.fill();
  }
  return painted;
}

/** Piece index under a point of the map (CSS pixels from the map's top-left), or null. */
export function pieceAt(x: number, y: number, cols: number, start: number, count: number): number | null {
  if (x < 0 || y < 0) return null;
  const col = Math.floor(x / PITCH);
  const row = Math.floor(y / PITCH);
  if (col >= cols) return null;
  const pos = row * cols + col;
  return pos < count ? start + pos : null;
}
