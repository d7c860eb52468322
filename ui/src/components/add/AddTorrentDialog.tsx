import { useEffect, useMemo, useRef, useState } from 'react';
import { FileUp, Film, ListChecks, Magnet, Plus, RotateCw } from 'lucide-react';
import { ErrorBox, NoticeBox } from '../common/ErrorBox';
import { Modal } from '../common/Modal';
import { DialogActions } from '../common/DialogActions';
import { Spinner } from '../common/Spinner';
import {
  api,
  canUploadTorrents,
  capabilities,
  openDialog,
  uploadTorrent,
  useMountedRef,
  useTexts,
  type SaveConfig,
} from '../../state/actions';
import type { Texts } from '../../i18n/texts';
import { errorText } from '../../lib/errors';
import { formatBytes, isVideoFile } from '../../lib/format';
import { idLookup } from '../../state/fileTree';
import type { TorrentMetadataPreview } from '../../types';
import { FileChooser } from './FileChooser';
import './AddTorrentDialog.css';

export interface AddTorrentDialogProps {
  /** Trimmed source to start with; '' opens empty. A new value while open restarts the preview. */
  initialSource: string;
  /** Changes with every source App hands over, also when it equals the previous one. */
  sourceSeq?: number;
  /** A .torrent file dropped on the page in the browser: uploaded, then previewed. Wins over `initialSource`. */
  initialFile?: File | null;
  /** Folder every torrent is added under (its own subfolder is the core's choice). */
  downloadDir: string;
  /** Sequential download switched on in the settings. */
  sequentialGlobal: boolean;
  /** Writes settings; the video tip remembers its choice through it. */
  saveConfig: SaveConfig;
  onAdded: () => void;
  onClose: () => void;
  /** Selects and shows the row of a torrent already in the list (the dialog then closes). */
  onShowExisting?: (id: number) => void;
}

/** How the core's error starts when no peer sent a magnet's metadata within its time limit. */
const METADATA_TIMEOUT_PREFIX = "No peer sent the torrent's metadata within";
/** How the core's error starts for a magnet link it cannot parse. */
const INVALID_MAGNET_PREFIX = 'Invalid magnet link';
/** The core's error for a source it could not read metadata from; shown in the page's language. */
const NOT_INSPECTABLE = 'Could not inspect torrent metadata';
/** Typing pauses this long before the source is previewed. */
export const PREVIEW_DELAY_MS = 400;
/** The core refuses larger uploads; no .torrent file comes near it. */
export const MAX_UPLOAD_BYTES = 10 * 1024 * 1024;

function previewErrorText(e: unknown, t: Texts): string {
  const text = errorText(e);
  return text === NOT_INSPECTABLE ? t.couldNotInspect : text;
}

export function AddTorrentDialog({
  initialSource,
  sourceSeq,
  initialFile = null,
  downloadDir,
  sequentialGlobal,
  saveConfig,
  onAdded,
  onClose,
  onShowExisting,
}: AddTorrentDialogProps) {
  const t = useTexts();
  // The field's text; for an uploaded file, its name (the server path is `uploaded.source`).
  const [source, setSource] = useState(initialSource);
  const [uploaded, setUploaded] = useState<{ name: string; source: string } | null>(null);
  const [uploading, setUploading] = useState(false);
  const [startPaused, setStartPaused] = useState(false);
  const [sequential, setSequential] = useState(false);
  const [preview, setPreview] = useState<TorrentMetadataPreview | null>(null);
  const [previewing, setPreviewing] = useState(false);
  const [selected, setSelected] = useState<number[]>([]);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const [freeBytes, setFreeBytes] = useState<number | null>(null);
  const [addingTrackers, setAddingTrackers] = useState(false);
  const [trackersAdded, setTrackersAdded] = useState(false);
  // The source of the last preview that failed with a shown error: it can be tried again.
  const [retrySource, setRetrySource] = useState<string | null>(null);
  // The user may close the dialog while the add runs (and open a new one); its answer must
  // then not close whatever dialog is open by that time.
  const open = useMountedRef();
  // Bumped by every new source: an answer (preview or upload) for an older one is dropped.
  const generation = useRef(0);
  const typingTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pasted = useRef(false);
  const fileInput = useRef<HTMLInputElement>(null);

  const stopTyping = () => {
    if (typingTimer.current !== null) clearTimeout(typingTimer.current);
    typingTimer.current = null;
  };
  useEffect(() => stopTyping, []);

  /** A new source replaces the old one: nothing of the old one stays on screen. */
  const forgetSource = () => {
    generation.current += 1;
    stopTyping();
    setPreview(null);
    setPreviewing(false);
    setSelected([]);
    setError(null);
    setRetrySource(null);
    setUploading(false);
    setTrackersAdded(false);
  };

  const runPreview = (text: string) => {
    const p = text.trim();
    stopTyping();
    const mine = ++generation.current;
    if (!p) {
      setPreview(null);
      setPreviewing(false);
      return;
    }
    setPreviewing(true);
    setError(null);
    setRetrySource(null);
    api.previewTorrent(p).then(
      (result) => {
        if (mine !== generation.current || !open.current) return;
        setPreview(result);
        setSelected(result.files.map((f) => f.id));
        setPreviewing(false);
      },
      (e) => {
        if (mine !== generation.current || !open.current) return;
        console.error('Metadata preview not ready or error:', e);
        setPreview(null);
        // A magnet's metadata may simply not have arrived yet; it can still be added blind.
        // Only the core's time-out (no peer answered at all) and a malformed link are worth telling.
        const text = errorText(e);
        if (!p.startsWith('magnet:') || text.startsWith(METADATA_TIMEOUT_PREFIX) || text.startsWith(INVALID_MAGNET_PREFIX)) {
          setError(previewErrorText(e, t));
          setRetrySource(p);
        }
        setPreviewing(false);
      },
    );
  };

  /** A .torrent file from the browser: sent to the core, then previewed by its stored path. */
  const takeFile = (file: File) => {
    forgetSource();
    // Until the core stored it, the name alone is no source: nothing to add.
    setUploaded({ name: file.name, source: '' });
    setSource(file.name);
    if (file.size > MAX_UPLOAD_BYTES) {
      setError(t.uploadTooLarge);
      return;
    }
    const mine = generation.current;
    setUploading(true);
    uploadTorrent(file).then(
      (r) => {
        if (mine !== generation.current || !open.current) return;
        setUploading(false);
        setUploaded({ name: file.name, source: r.source });
        runPreview(r.source);
      },
      (e) => {
        if (mine !== generation.current || !open.current) return;
        console.error('Upload failed:', e);
        setUploading(false);
        setError(`${t.uploadFailed} ${errorText(e)}`);
      },
    );
  };

  // The initial source, and every new one a drop brings while the dialog is open.
  useEffect(() => {
    if (initialFile) {
      takeFile(initialFile);
      return;
    }
    if (!initialSource.trim()) return;
    forgetSource();
    setUploaded(null);
    setSource(initialSource);
    runPreview(initialSource);
  }, [initialSource, initialFile, sourceSeq]);

  // Room in the target folder, shown next to the selected size.
  useEffect(() => {
    api.getFreeSpace(downloadDir).then(
      (r) => open.current && typeof r?.free_bytes === 'number' && setFreeBytes(r.free_bytes),
      (e) => console.warn('Could not read the free space of the download folder:', e),
    );
  }, [downloadDir]);

  const browse = async () => {
    if (canUploadTorrents()) {
      fileInput.current?.click();
      return;
    }
    try {
      const picked = await openDialog({
        multiple: false,
        filters: [{ name: t.torrentFilesFilter, extensions: ['torrent'] }],
      });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (!path) return;
      forgetSource();
      setUploaded(null);
      setSource(path);
      runPreview(path);
    } catch (e) {
      setError(`${t.filePickerFailed} ${errorText(e)}`);
    }
  };

  const onSourceChange = (text: string) => {
    forgetSource();
    setUploaded(null);
    setSource(text);
    if (pasted.current) {
      // A pasted link is complete: no need to wait for more typing.
      pasted.current = false;
      runPreview(text);
    } else if (text.trim()) {
      typingTimer.current = setTimeout(() => runPreview(text), PREVIEW_DELAY_MS);
    }
  };

  const onSourceBlur = () => {
    // Leaving the field does not wait for the typing pause.
    if (typingTimer.current !== null) runPreview(source);
  };

  const files = preview?.files ?? [];
  const hasFiles = files.length > 0;
  const effective = uploaded ? uploaded.source : source.trim();
  const existingId = typeof preview?.existing_id === 'number' ? preview.existing_id : null;
  const missingTrackers = existingId !== null ? (preview?.missing_trackers ?? []) : [];
  const canSubmit =
    effective !== '' &&
    !uploading &&
    (existingId !== null || !preview || selected.length > 0) &&
    !submitting;
  const videoIds = useMemo(
    () => files.filter((f) => f.is_video || isVideoFile(f.filename)).map((f) => f.id),
    [preview],
  );
  const videoChosen = useMemo(() => {
    if (videoIds.length === 0) return false;
    const chosen = idLookup(selected);
    return videoIds.some((id) => chosen.has(id));
  }, [videoIds, selected]);

  const showExisting = () => {
    if (existingId === null) return;
    onShowExisting?.(existingId);
    onClose();
  };

  const addMissingTrackers = async () => {
    if (existingId === null) return;
    setAddingTrackers(true);
    setError(null);
    try {
      await api.addTorrentTrackers(existingId, missingTrackers);
      if (open.current) setTrackersAdded(true);
    } catch (e) {
      if (open.current) setError(e);
    } finally {
      if (open.current) setAddingTrackers(false);
    }
  };

  const submit = async () => {
    if (existingId !== null) {
      showExisting();
      return;
    }
    if (!effective) {
      setError(t.emptySourceError);
      return;
    }
    if (uploading) return;
    if (preview && selected.length === 0) {
      setError(t.noFilesSelectedWarning);
      return;
    }
    setSubmitting(true);
    setError(null);
    try {
      await api.addTorrent({
        source: effective,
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

  const canPick = capabilities.dialogs || canUploadTorrents();

  return (
    <Modal
      title={t.addTorrentTitle}
      onClose={onClose}
      maxWidth={560}
      className="add-torrent-dialog"
      footer={
        existingId !== null ? (
          <DialogActions
            cancelLabel={t.cancel}
            onCancel={onClose}
            busy={false}
            icon={<ListChecks size={14} />}
            label={t.showInList}
            busyLabel={t.showInList}
            onClick={showExisting}
          />
        ) : (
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
        )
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
            onChange={(e) => onSourceChange(e.target.value)}
            onPaste={() => {
              pasted.current = true;
            }}
            onBlur={onSourceBlur}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                void submit();
              }
            }}
          />
          {canPick && (
            <button type="button" className="btn-secondary" title={t.browse} onClick={browse}>
              <FileUp size={14} />
              <span className="btn-label">{t.browse}</span>
            </button>
          )}
          {canUploadTorrents() && (
            <input
              ref={fileInput}
              type="file"
              accept=".torrent,application/x-bittorrent"
              className="add-file-input"
              data-testid="torrent-file-input"
              tabIndex={-1}
              aria-hidden="true"
              onChange={(e) => {
                const file = e.target.files?.[0];
                // Cleared so that choosing the same file again still counts as a change.
                e.target.value = '';
                if (file) takeFile(file);
              }}
            />
          )}
        </div>
      </div>

      {(previewing || uploading) && (
        <div className="add-inspecting">
          <Spinner size={13} />
          <span>{uploading ? t.uploading : t.inspectingMetadata}</span>
        </div>
      )}

      {existingId !== null && (
        <div className="add-existing">
          <NoticeBox text={t.alreadyInList} />
          {missingTrackers.length > 0 && !trackersAdded && (
            <div className="add-missing-trackers">
              <span>{t.missingTrackersOffer}</span>
              <ul>
                {missingTrackers.map((url) => (
                  <li key={url} className="mono-cell">
                    {url}
                  </li>
                ))}
              </ul>
              <button
                type="button"
                className="btn-secondary"
                disabled={addingTrackers}
                onClick={() => void addMissingTrackers()}
              >
                {addingTrackers ? <Spinner size={13} /> : <Plus size={14} />}
                <span className="btn-label">{t.addTrackers}</span>
              </button>
            </div>
          )}
          {trackersAdded && <div className="add-trackers-added">{t.trackersAdded}</div>}
        </div>
      )}

      {hasFiles && (
        <>
          <FileChooser
            t={t}
            files={files}
            selected={selected}
            totalSize={preview?.total_size ?? 0}
            listMaxHeight={220}
            onSelectedChange={setSelected}
            readOnly={existingId !== null}
            freeBytes={existingId !== null ? null : freeBytes}
          />
          {existingId === null && !sequentialGlobal && videoChosen && (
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

      {!hasFiles && existingId === null && freeBytes !== null && (
        <div className="add-free-space">
          {t.freeSpace}: <strong data-testid="free-space">{formatBytes(freeBytes)}</strong>
        </div>
      )}

      {existingId === null && (
        <label className="checkbox-label">
          <input type="checkbox" checked={startPaused} onChange={(e) => setStartPaused(e.target.checked)} />
          <span>{t.startPaused}</span>
        </label>
      )}
    </Modal>
  );
}
