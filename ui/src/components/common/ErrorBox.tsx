import { errorText } from '../../lib/errors';

/** Inline error box; renders nothing without an error. Accepts any failure value. */
export function ErrorBox({ error }: { error: unknown }) {
  if (error === null || error === undefined || error === '') return null;
  return (
    <div className="error-box" role="alert">
      {errorText(error)}
    </div>
  );
}

/** The notice sibling of the error box (accent colours). */
export function NoticeBox({ text }: { text: string | null | undefined }) {
  if (!text) return null;
  return (
    <div className="notice-box" role="status">
      {text}
    </div>
  );
}
