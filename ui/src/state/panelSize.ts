// The detail panel's height: dragged by its top border, remembered by the page.

export const PANEL_MIN = 160;
export const PANEL_DEFAULT = 220;
export const PANEL_MAX_SHARE = 0.75;
export const PANEL_STORAGE_KEY = 'skelvan.detailHeight';

function maxHeight(windowHeight: number): number {
  return Math.max(PANEL_MIN, Math.floor(windowHeight * PANEL_MAX_SHARE));
}

export function clampPanelHeight(h: number, windowHeight: number): number {
  const max = maxHeight(windowHeight);
  if (!Number.isFinite(h)) return Math.min(PANEL_DEFAULT, max);
  return Math.round(Math.min(max, Math.max(PANEL_MIN, h)));
}

/** Double-click: from the remembered height to 75 % of the window, and back. */
export function toggledHeight(current: number, remembered: number, windowHeight: number): number {
  const max = maxHeight(windowHeight);
  const back = clampPanelHeight(remembered, windowHeight);
  return current >= max ? (back < max ? back : PANEL_DEFAULT) : max;
}

export function loadPanelHeight(storage: Pick<Storage, 'getItem'> | undefined): number {
  try {
    const v = Number(storage?.getItem(PANEL_STORAGE_KEY));
    return Number.isFinite(v) && v > 0 ? v : PANEL_DEFAULT;
  } catch {
    return PANEL_DEFAULT;
  }
}

export function savePanelHeight(storage: Pick<Storage, 'setItem'> | undefined, h: number): void {
  try {
    storage?.setItem(PANEL_STORAGE_KEY, String(Math.round(h)));
  } catch {
    // Refused storage: the height lasts for this session.
  }
}

/** The page's local storage, or nothing where it is refused (private modes, some shells). */
export function pageStorage(): Storage | undefined {
  try {
    return typeof window !== 'undefined' ? window.localStorage : undefined;
  } catch {
    return undefined;
  }
}
