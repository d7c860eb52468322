// File selection kept as ids in the order they entered it (the order the core receives them in).

export function toggleId(selection: readonly number[], id: number): number[] {
  return selection.includes(id) ? selection.filter((x) => x !== id) : [...selection, id];
}

/** Adds every id not yet selected, after the ones already there. */
export function selectAllIds(selection: readonly number[], ids: readonly number[]): number[] {
  const have = new Set(selection);
  return [...selection, ...ids.filter((id) => !have.has(id))];
}
