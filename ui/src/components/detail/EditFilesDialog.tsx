import { useState } from 'react';
import { Save } from 'lucide-react';
import { ErrorBox } from '../common/ErrorBox';
import { Modal } from '../common/Modal';
import { DialogActions } from '../common/DialogActions';
import { FileChooser } from '../add/FileChooser';
import { api, useMountedRef, useTexts } from '../../state/actions';
import type { FileInfoItem, TorrentId } from '../../types';

interface EditFilesDialogProps {
  torrentId: TorrentId;
  torrentName: string;
  /** The torrent's files when the dialog opened. */
  files: readonly FileInfoItem[];
  onClose: () => void;
  /** Called after the core accepted the new selection, before the dialog closes. */
  onSaved: () => void;
}

/** Starts from the included files; a torrent with nothing included starts with everything. */
export function initialFileSelection(files: readonly FileInfoItem[]): number[] {
  const included = files.filter((f) => f.included).map((f) => f.id);
  return included.length > 0 ? included : files.map((f) => f.id);
}

export function EditFilesDialog({ torrentId, torrentName, files, onClose, onSaved }: EditFilesDialogProps) {
  const t = useTexts();
  const [selected, setSelected] = useState<number[]>(() => initialFileSelection(files));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const totalSize = files.reduce((n, f) => n + f.length, 0);
  // Closed while saving (and perhaps opened again): the answer must not close the newer dialog.
  const open = useMountedRef();

  const submit = async () => {
    if (selected.length === 0) {
      setError(t.noFilesSelectedWarning);
      return;
    }
    setSaving(true);
    setError(null);
    try {
      await api.updateTorrentFiles(torrentId, selected);
    } catch (e) {
      setError(e);
      setSaving(false);
      return;
    }
    onSaved();
    if (open.current) onClose();
  };

  return (
    <Modal
      title={t.editFilesTitle}
      onClose={onClose}
      maxWidth={540}
      className="edit-files-dialog"
      footer={
        <DialogActions
          cancelLabel={t.cancel}
          onCancel={onClose}
          busy={saving}
          icon={<Save size={14} />}
          label={t.saveFileSelection}
          busyLabel={t.saving}
          disabled={selected.length === 0}
          onClick={submit}
        />
      }
    >
      <div className="edit-files-name" title={torrentName}>
        {torrentName}
      </div>
      <ErrorBox error={error} />
      <FileChooser
        t={t}
        files={files}
        selected={selected}
        totalSize={totalSize}
        listMaxHeight={220}
        onSelectedChange={setSelected}
      />
    </Modal>
  );
}
