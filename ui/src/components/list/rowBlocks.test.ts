import { describe, expect, it } from 'vitest';
import { blocksInView } from './rowBlocks';

// Blocks of 10 rows of 10 px: each block is 100 px tall.
describe('blocksInView', () => {
  it.each([
    ['the top, no overscan', 0, 50, 95, 0, { first: 0, end: 1 }],
    ['a view across two blocks', 80, 50, 95, 0, { first: 0, end: 2 }],
    ['overscan reaches the neighbours', 150, 20, 95, 60, { first: 0, end: 3 }],
    ['the end of the list is the last block, partly filled', 900, 200, 95, 0, { first: 9, end: 10 }],
    ['scrolled past the end (a list that just shrank)', 5000, 100, 95, 50, { first: 9, end: 10 }],
    ['a list shorter than one block', 0, 800, 3, 200, { first: 0, end: 1 }],
    ['an empty list', 0, 800, 0, 200, { first: 0, end: 0 }],
  ])('%s', (_, top, viewport, rows, overscan, expected) => {
    expect(blocksInView(top, viewport, 10, rows, overscan, 10)).toEqual(expected);
  });
});
