/** The text shown for a failed command: the error itself when a string, else its JSON text. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  // A page-side Error serialises to "{}"; its message says more.
  if (e instanceof Error) return e.message;
  try {
    const json = JSON.stringify(e);
    return json === undefined ? String(e) : json;
  } catch {
    return String(e);
  }
}
