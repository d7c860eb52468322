import { useEffect, useState } from 'react';
import { FileUp, Film, Magnet, RotateCw } from 'lucide-react';
import { ErrorBox } from '../common/ErrorBox';
import { Modal } from '../common/Modal';
import { DialogActions } from '../common/DialogActions';
import { Spinner } from '../common/Spinner';
import { api, capabilities, openDialog, useMountedRef, useTexts, type SaveConfig } from '../../state/actions';
import { errorText } from '../../lib/errors';
import { isVideoFile } from '../../lib/format';
import type { TorrentMetadataPreview } from '../../types';
import { FileChooser } from './FileChooser';
import './AddTorrentDialog.css';

export interface AddTorrentDialogProps {
  /** Trimmed source to start with; '' opens empty. A new value while open restarts the preview. */
  initialSource: string;
  /** Changes with every source App hands over, also when it equals the previous one. */
  sourceSeq?: number;
  /** Folder every torrent is added under (its own subfolder is the core's choice). */
  downloadDir: string;
  /** Sequential download switched on in the settings. */
  sequentialGlobal: boolean;
  /** Writes settings; the video tip remembers its choice through it. */
  saveConfig: SaveConfig;
  onAdded: () => void;
  onClose: () => void;
}

/** How the core's error starts when no peer sent a magnet's metadata within its time limit. */
const METADATA_TIMEOUT_PREFIX = "No peer sent the torrent's metadata within";

export function AddTorrentDialog({
  initialSource,
  sourceSeq,
  downloadDir,
  sequentialGlobal,
  saveConfig,
  onAdded,
  onClose,
}: AddTorrentDialogProps) {
  const t = useTexts();
  const [source, setSource] = useState(initialSource);
  const [startPaused, setStartPaused] = useState(false);
  const [sequential, setSequential] = useState(false);
  const [preview, setPreview] = useState<TorrentMetadataPreview | null>(null);
  const [previewing, setPreviewing] = useState(false);
  const [selected, setSelected] = useState<number[]>([]);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<unknown>(null);
  // The source of the last preview that failed with a shown error: it can be tried again.
  const [retrySource, setRetrySource] = useState<string | null>(null);
  // The user may close the dialog while the add runs (and open a new one); its answer must
  // then not close whatever dialog is open by that time.
  const open = useMountedRef();

  const runPreview = (text: string) => {
    const p = text.trim();
    if (!p) {
      setPreview(null);
      return;
    }
    setPreviewing(true);
    setError(null);
    setRetrySource(null);
    api.previewTorrent(p).then(
      (result) => {
        setPreview(result);
        setSelected(result.files.map((f) => f.id));
        setPreviewing(false);
      },
      (e) => {
        console.error('Metadata preview not ready or error:', e);
        setPreview(null);
        // A magnet's metadata may simply not have arrived yet; it can still be added blind.
        // Only the core's time-out (no peer answered at all) is worth telling.
        if (!p.startsWith('magnet:') || errorText(e).startsWith(METADATA_TIMEOUT_PREFIX)) {
          setError(e);
          setRetrySource(p);
        }
        setPreviewing(false);
      },
    );
  };

  // The initial source, and every new one a drop brings while the dialog is open.
  useEffect(() => {
    if (!initialSource.trim()) return;
    setSource(initialSource);
    runPreview(initialSource);
  }, [initialSource, sourceSeq]);

  const browse = async () => {
    try {
      const picked = await openDialog({
        multiple: false,
        filters: [{ name: t.torrentFilesFilter, extensions: ['torrent'] }],
      });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (!path) return;
      setSource(path);
      runPreview(path);
    } catch (e) {
      setError(`${t.filePickerFailed} ${errorText(e)}`);
    }
  };

  const onSourceBlur = () => {
    if (source.trim() && (!preview || !preview.info_hash)) runPreview(source);
  };

  const files = preview?.files ?? [];
  const hasFiles = files.length > 0;
  const trimmed = source.trim();
  const canSubmit = trimmed !== '' && (!preview || selected.length > 0) && !submitting;
  const chosen = new Set(selected);
  const videoChosen = files.some((f) => chosen.has(f.id) && (f.is_video || isVideoFile(f.filename)));

  const submit = async () => {
    if (!trimmed) {
      setError(t.emptySourceError);
      return;
    }
    if (preview && selected.length === 0) {
      setError(t.noFilesSelectedWarning);
      return;
    }
    setSubmitting(true);
    setError(null);
    try {
      await api.addTorrent({
        source: trimmed,
        outputFolder: downloadDir,
        selectedFiles: preview && selected.length > 0 ? selected : null,
        startPaused,
        sequential: sequentialGlobal || sequential,
      });
    } catch (e) {
      setError(e);
      setSubmitting(false);
      return;
    }
    onAdded();
    if (open.current) onClose();
  };

  const onSequentialChange = (on: boolean) => {
    setSequential(on);
    // Remembered as the default; the dialog does not wait for it. Switching it on also favours
    // the first and last pieces, as the settings dialog does.
    const patch = on
      ? { sequential_download: true, prioritize_first_last_pieces: true }
      : { sequential_download: false };
    saveConfig(patch).catch((e) => console.error('Could not store the sequential download preference:', e));
  };

  return (
    <Modal
      title={t.addTorrentTitle}
      onClose={onClose}
      maxWidth={540}
      className="add-torrent-dialog"
      footer={
        <DialogActions
          cancelLabel={t.cancel}
          onCancel={onClose}
          busy={submitting}
          icon={<Magnet size={14} />}
          label={t.addBtn}
          busyLabel={t.adding}
          disabled={!canSubmit}
          onClick={submit}
        />
      }
    >
      <ErrorBox error={error} />
      {retrySource !== null && !previewing && (
        <div className="add-preview-retry">
          <button type="button" className="btn-secondary" onClick={() => runPreview(retrySource)}>
            <RotateCw size={14} />
            <span className="btn-label">{t.retry}</span>
          </button>
        </div>
      )}

      <div className="form-group">
        <label className="form-label" htmlFor="add-torrent-source">
          {t.sourceLabel}
        </label>
        <div className="add-source-row">
          <input
            id="add-torrent-source"
            type="text"
            className="add-source-input"
            placeholder={t.sourcePlaceholder}
            value={source}
            autoFocus
            spellCheck={false}
            onChange={(e) => setSource(e.target.value)}
            onBlur={onSourceBlur}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                void submit();
              }
            }}
          />
          {capabilities.dialogs && (
            <button type="button" className="btn-secondary" title={t.browse} onClick={browse}>
              <FileUp size={14} />
              <span className="btn-label">{t.browse}</span>
            </button>
          )}
        </div>
      </div>

      {previewing && (
        <div className="add-inspecting">
          <Spinner size={13} />
          <span>{t.inspectingMetadata}</span>
        </div>
      )}

      {hasFiles && (
        <>
          <FileChooser
            t={t}
            files={files}
            selected={selected}
            totalSize={preview?.total_size ?? 0}
            listMaxHeight={180}
            onSelectedChange={setSelected}
          />
          {!sequentialGlobal && videoChosen && (
            <div className="video-stream-tip">
              <Film size={14} className="video-stream-tip-icon" />
              <div className="video-stream-tip-body">
                <span>{t.videoStreamingTip}</span>
                <label className="checkbox-label">
                  <input
                    type="checkbox"
                    checked={sequential}
                    onChange={(e) => onSequentialChange(e.target.checked)}
                  />
                  <span className="video-stream-tip-label">{t.enableSequentialForThis}</span>
                </label>
              </div>
            </div>
          )}
        </>
      )}

      <label className="checkbox-label">
        <input type="checkbox" checked={startPaused} onChange={(e) => setStartPaused(e.target.checked)} />
        <span>{t.startPaused}</span>
      </label>
    </Modal>
  );
}
