import { BusyButton, type BusyButtonProps } from './Spinner';

export interface DialogActionsProps extends BusyButtonProps {
  cancelLabel: string;
  onCancel: () => void;
}

/**
 * A dialog's Cancel and its action button. Cancel is off while the action runs, so the
 * answer always finds the dialog it belongs to.
 */
export function DialogActions({ cancelLabel, onCancel, ...action }: DialogActionsProps) {
  return (
    <>
      <button type="button" className="btn-secondary" onClick={onCancel} disabled={action.busy}>
        {cancelLabel}
      </button>
      <BusyButton {...action} />
    </>
  );
}
