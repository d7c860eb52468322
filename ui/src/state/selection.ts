// Many-row selection over the rows in view: plain click, toggle, range and keyboard moves.
// The anchor is where a range starts; the focus is the row the keyboard is on.

export interface Selection {
  ids: ReadonlySet<number>;
  anchor: number | null;
  focus: number | null;
}

export const EMPTY_SELECTION: Selection = { ids: new Set(), anchor: null, focus: null };

export function selectOne(id: number): Selection {
  return { ids: new Set([id]), anchor: id, focus: id };
}

export function toggleOne(sel: Selection, id: number): Selection {
  const ids = new Set(sel.ids);
  if (ids.has(id)) ids.delete(id);
  else ids.add(id);
  return { ids, anchor: id, focus: id };
}

/** The rows from the anchor to `id` in the order shown; without an anchor in view, `id` alone. */
export function selectRange(sel: Selection, order: readonly number[], id: number): Selection {
  const to = order.indexOf(id);
  const from = sel.anchor === null ? -1 : order.indexOf(sel.anchor);
  if (to < 0) return sel;
  if (from < 0) return selectOne(id);
  const [lo, hi] = from <= to ? [from, to] : [to, from];
  return { ids: new Set(order.slice(lo, hi + 1)), anchor: sel.anchor, focus: id };
}

export function selectAll(order: readonly number[]): Selection {
  if (order.length === 0) return EMPTY_SELECTION;
  return { ids: new Set(order), anchor: order[0], focus: order[order.length - 1] };
}

/** Up/Down: move to the next row (or extend the range to it with Shift). */
export function moveFocus(sel: Selection, order: readonly number[], delta: number, extend: boolean): Selection {
  if (order.length === 0) return sel;
  const at = sel.focus === null ? -1 : order.indexOf(sel.focus);
  const next = at < 0 ? (delta > 0 ? 0 : order.length - 1) : Math.max(0, Math.min(order.length - 1, at + delta));
  const id = order[next];
  if (extend && sel.anchor !== null && order.includes(sel.anchor)) return selectRange(sel, order, id);
  return selectOne(id);
}

/** Drops ids no longer in the list (deleted, or gone from the core). */
export function pruneSelection(sel: Selection, existing: ReadonlySet<number>): Selection {
  let changed = false;
  const ids = new Set<number>();
  for (const id of sel.ids) {
    if (existing.has(id)) ids.add(id);
    else changed = true;
  }
  const anchor = sel.anchor !== null && existing.has(sel.anchor) ? sel.anchor : null;
  const focus = sel.focus !== null && existing.has(sel.focus) ? sel.focus : null;
  if (!changed && anchor === sel.anchor && focus === sel.focus) return sel;
  return { ids, anchor, focus };
}
