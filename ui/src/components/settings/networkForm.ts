// Pure pieces of the network tab: number fields and the random port.

/** Lowest and highest listen port the core accepts. */
export const PORT_MIN = 1024;
export const PORT_MAX = 65535;

/** A whole number of 0 or more typed in a field, or null when empty or not one. */
export function parseCount(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return Number.isSafeInteger(value) ? value : null;
}

/** A ratio typed in a field ("1.5", "1,5"), or null when empty, negative or not a number. */
export function parseRatio(text: string): number | null {
  const trimmed = text.trim().replace(',', '.');
  if (!/^\d+(\.\d+)?$/.test(trimmed)) return null;
  return Number(trimmed);
}

/** A port typed in a field when it is one the core accepts, else null. */
export function parsePort(text: string, min = PORT_MIN): number | null {
  const value = parseCount(text);
  return value !== null && value >= min && value <= PORT_MAX ? value : null;
}

/** A random listen port in the accepted range; `random` returns a number in [0, 1). */
export function randomPort(random: () => number = Math.random): number {
  return PORT_MIN + Math.floor(random() * (PORT_MAX - PORT_MIN + 1));
}

/** The text of a stored optional number: empty when there is none. */
export function optionalText(value: number | null | undefined): string {
  return value === null || value === undefined ? '' : String(value);
}
