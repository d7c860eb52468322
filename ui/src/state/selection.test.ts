import { describe, expect, it } from 'vitest';
import { EMPTY_SELECTION, moveFocus, pruneSelection, selectAll, selectOne, selectRange, toggleOne, type Selection } from './selection';

const order = [10, 20, 30, 40, 50];
const ids = (s: Selection) => [...s.ids].sort((a, b) => a - b);

describe('selection', () => {
  it.each<[string, Selection, number, number[]]>([
    ['forward from the anchor', selectOne(20), 40, [20, 30, 40]],
    ['backward from the anchor', selectOne(40), 10, [10, 20, 30, 40]],
    ['to the anchor itself', selectOne(30), 30, [30]],
    ['without an anchor: the row alone', EMPTY_SELECTION, 30, [30]],
    ['anchor no longer shown: the row alone', selectOne(99), 20, [20]],
    ['replaces a toggled set, keeps the anchor', toggleOne(selectOne(50), 20), 40, [20, 30, 40]],
  ])('Shift range %s', (_, start, to, expected) => {
    const s = selectRange(start, order, to);
    expect(ids(s)).toEqual(expected);
    expect(s.focus).toBe(to);
  });

  it('Ctrl toggles rows in and out and moves the anchor', () => {
    let s = toggleOne(selectOne(10), 30);
    expect(ids(s)).toEqual([10, 30]);
    s = toggleOne(s, 10);
    expect(ids(s)).toEqual([30]);
    expect(s.anchor).toBe(10);
  });

  it.each<[string, Selection, number, boolean, number[], number]>([
    ['down from nothing starts at the top', EMPTY_SELECTION, 1, false, [10], 10],
    ['up from nothing starts at the bottom', EMPTY_SELECTION, -1, false, [50], 50],
    ['down moves', selectOne(20), 1, false, [30], 30],
    ['stops at the end', selectOne(50), 1, false, [50], 50],
    ['Shift extends', selectOne(20), 1, true, [20, 30], 30],
    ['Shift back shrinks', selectRange(selectOne(20), order, 40), -1, true, [20, 30], 30],
    ['Shift past the anchor flips', selectRange(selectOne(20), order, 20), -1, true, [10, 20], 10],
  ])('keyboard: %s', (_, start, delta, extend, expected, focus) => {
    const s = moveFocus(start, order, delta, extend);
    expect(ids(s)).toEqual(expected);
    expect(s.focus).toBe(focus);
  });

  it('Ctrl+A takes every row shown; removed torrents leave the selection', () => {
    expect(ids(selectAll(order))).toEqual(order);
    expect(selectAll([])).toBe(EMPTY_SELECTION);
    const s = selectRange(selectOne(10), order, 30);
    const pruned = pruneSelection(s, new Set([20, 30, 40]));
    expect(ids(pruned)).toEqual([20, 30]);
    expect(pruned.anchor).toBeNull();
    expect(pruneSelection(s, new Set(order))).toBe(s);
  });
});
