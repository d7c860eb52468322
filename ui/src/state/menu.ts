// Context-menu geometry.

export type MenuKind = 'torrent' | 'empty';

/** Heights reckoned with when keeping a menu inside the window. */
export const MENU_HEIGHT: Record<MenuKind, number> = { torrent: 260, empty: 170 };

/** Places a context menu at the pointer, kept inside the window with a 10 px margin. */
export function placeMenu(
  x: number,
  y: number,
  menuHeight: number,
  winWidth: number,
  winHeight: number,
): { left: number; top: number } {
  const left = Math.max(10, Math.min(x, winWidth - 200));
  const top = Math.max(10, Math.min(y, winHeight - menuHeight - 10));
  return { left, top };
}
