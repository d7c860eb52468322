import { useState } from 'react';
import { FolderInput } from 'lucide-react';
import type { TorrentSummary } from '../../types';
import { useTexts } from '../../state/texts';
import { useMountedRef } from '../../state/useMountedRef';
import { move } from '../../state/torrentControls';
import { Modal } from '../common/Modal';
import { DialogActions } from '../common/DialogActions';

export interface MoveDialogProps {
  torrent: TorrentSummary;
  onClose: () => void;
  /** The outcome: the success text or the core's reason. */
  onNotice: (text: string) => void;
}

/** Asks for the folder to move a torrent's data into; the torrent keeps its own folder name there. */
export function MoveDialog({ torrent, onClose, onNotice }: MoveDialogProps) {
  const texts = useTexts();
  const parent = torrent.save_path.replace(/[\\/][^\\/]*[\\/]?$/, '');
  const [folder, setFolder] = useState(parent);
  const [busy, setBusy] = useState(false);
  const mounted = useMountedRef();

  const start = async () => {
    setBusy(true);
    const text = await move(texts, torrent.id, folder);
    onNotice(text);
    if (mounted.current) onClose();
  };

  return (
    <Modal
      className="move-dialog"
      maxWidth={480}
      onClose={onClose}
      title={
        <>
          <FolderInput size={16} />
          <span>{texts.moveTitle}</span>
        </>
      }
      footer={
        <DialogActions
          cancelLabel={texts.cancel}
          onCancel={onClose}
          className="btn-primary"
          busy={busy}
          icon={<FolderInput size={14} />}
          label={texts.moveStart}
          busyLabel={texts.movingActivity}
          disabled={folder.trim() === ''}
          onClick={start}
        />
      }
    >
      <label className="form-label">
        {texts.moveFolderLabel}
        <input
          className="form-input mono-cell"
          aria-label={texts.moveFolderLabel}
          value={folder}
          onChange={(e) => setFolder(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && folder.trim() !== '' && !busy) void start();
          }}
          autoFocus
        />
      </label>
    </Modal>
  );
}
