import { useState } from 'react';
import { Trash2, TriangleAlert } from 'lucide-react';
import type { TorrentSummary } from '../../types';
import { useTexts } from '../../state/texts';
import { useMountedRef } from '../../state/useMountedRef';
import { Modal } from '../common/Modal';
import { DialogActions } from '../common/DialogActions';

export interface DeleteConfirmDialogProps {
  /** The torrents to remove: one is named, more are counted. */
  torrents: TorrentSummary[];
  onCancel: () => void;
  /** Removes the torrent; the flag asks for its downloaded files to be deleted too. */
  onConfirm: (deleteFiles: boolean) => Promise<void> | void;
}

export function DeleteConfirmDialog({ torrents, onCancel, onConfirm }: DeleteConfirmDialogProps) {
  const texts = useTexts();
  const [deleteFiles, setDeleteFiles] = useState(false);
  const [busy, setBusy] = useState(false);
  const mounted = useMountedRef();

  const remove = async () => {
    setBusy(true);
    try {
      await onConfirm(deleteFiles);
      // App usually drops the dialog before this; closing again could hit a newer target.
      if (mounted.current) onCancel();
    } catch (e) {
      console.error('Delete error:', e);
      if (mounted.current) setBusy(false);
    }
  };

  return (
    <Modal
      className="delete-dialog"
      maxWidth={420}
      hideClose
      onClose={onCancel}
      titleStyle={{ color: 'var(--accent-error)' }}
      title={
        <>
          <TriangleAlert size={16} />
          <span>{texts.deleteTitle}</span>
        </>
      }
      footer={
        <DialogActions
          cancelLabel={texts.cancel}
          onCancel={onCancel}
          className="btn-primary btn-danger"
          busy={busy}
          icon={<Trash2 size={14} />}
          label={texts.removeBtn}
          busyLabel={texts.removing}
          onClick={remove}
        />
      }
    >
      <p className="delete-confirm-text">
        {texts.deleteConfirm}{' '}
        <strong>{torrents.length === 1 ? torrents[0].name : `${torrents.length} ${texts.torrentsUnit}`}</strong>{' '}
        {texts.fromSkelvan}
      </p>
      <label className={deleteFiles ? 'checkbox-label delete-files-option checked' : 'checkbox-label delete-files-option'}>
        <input type="checkbox" checked={deleteFiles} onChange={(e) => setDeleteFiles(e.target.checked)} disabled={busy} />
        <span>{texts.deleteFilesLabel}</span>
      </label>
    </Modal>
  );
}
