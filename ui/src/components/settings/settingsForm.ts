// Pure pieces of the settings dialog: changed fields, limit fields, tracker text and attachment names.

/** A limit field's text as the stored limit: KiB/s, or null (unlimited) for 0, negatives and junk. */
export function parseLimit(text: string): number | null {
  const value = parseInt(text.trim(), 10);
  return Number.isFinite(value) && value > 0 ? value : null;
}

/** The text of a loaded limit: "0" when unlimited. */
export function limitText(value: number | null | undefined): string {
  return value ? String(value) : '0';
}

/** The fields of `edited` that differ from `base`: what a save writes over the latest settings. */
export function changedFields<T extends object>(base: T, edited: T): Partial<T> {
  const out: Partial<T> = {};
  for (const key of Object.keys(edited) as (keyof T)[]) if (edited[key] !== base[key]) out[key] = edited[key];
  return out;
}

/** Lines of the tracker text that count: trimmed, not blank, not a "#" comment. */
export function trackerLines(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('#'));
}

/** Display name of an attached image: the last path component, whatever the separator. */
export function attachmentName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || 'image';
}

/** Appends the paths not yet in the list, keeping the order of first addition. */
export function addUniquePaths(list: readonly string[], picked: readonly string[]): string[] {
  const out = [...list];
  for (const p of picked) if (!out.includes(p)) out.push(p);
  return out;
}
