import { describe, expect, it } from 'vitest';
import { clampPanelHeight, toggledHeight } from './panelSize';

describe('detail panel height', () => {
  it.each([
    [300, 1000, 300],
    [100, 1000, 160],
    [900, 1000, 750],
    [NaN, 1000, 220],
    [500, 180, 160],
  ])('%d in a %d px window is %d', (h, win, expected) => expect(clampPanelHeight(h, win)).toBe(expected));

  it.each([
    ['remembered goes to 75 %', 300, 300, 750],
    ['75 % goes back to the remembered height', 750, 300, 300],
    ['75 % remembered: back to the default', 750, 750, 220],
  ])('double-click: %s', (_, cur, remembered, expected) => expect(toggledHeight(cur, remembered, 1000)).toBe(expected));
});
