// Long lists are drawn in blocks of rows, each block placed at its own offset inside a spacer as
// tall as the whole list. Scrolling then only moves what is already drawn; the page re-renders
// only when the view reaches another block.

/** Rows per block. */
export const BLOCK_ROWS = 8;

export interface BlockRange {
  /** First block drawn. */
  first: number;
  /** One past the last block drawn. */
  end: number;
}

/**
 * The blocks that cover the view plus `overscan` pixels above and below it. Sizes are in pixels;
 * an empty list has no blocks.
 */
export function blocksInView(
  scrollTop: number,
  viewport: number,
  rowHeight: number,
  rows: number,
  overscan: number,
  blockRows = BLOCK_ROWS,
): BlockRange {
  const blocks = Math.ceil(rows / blockRows);
  if (blocks === 0 || rowHeight <= 0) return { first: 0, end: blocks };
  const blockPx = blockRows * rowHeight;
  const first = Math.min(blocks - 1, Math.max(0, Math.floor((scrollTop - overscan) / blockPx)));
  const end = Math.min(blocks, Math.max(first + 1, Math.floor((scrollTop + viewport + overscan) / blockPx) + 1));
  return { first, end };
}
