import { useEffect, useRef, useState } from 'react';
import { Film, MonitorPlay, Play } from 'lucide-react';
import { ErrorBox } from '../common/ErrorBox';
import { Modal } from '../common/Modal';
import { BusyButton, Spinner } from '../common/Spinner';
import { api, capabilities, useTexts } from '../../state/actions';
import { formatBytes, formatPercent, isVideoFile } from '../../lib/format';
import type { TorrentId } from '../../types';
import { filePercent } from './FilesTab';
import { PLAY_IN_PAGE_EVENT } from '../../bridge/events';
import { useCoreEvent } from '../../state/useCoreEvent';
import { StreamPlayer } from './StreamPlayer';
import { useTorrentDetail } from './useTorrentDetail';
import './DetailPanel.css';

export interface PlayVideoDialogProps {
  torrentId: TorrentId;
  torrentName: string;
  onClose: () => void;
}

export function PlayVideoDialog({ torrentId, torrentName, onClose }: PlayVideoDialogProps) {
  const t = useTexts();
  const [error, setError] = useState<unknown>(null);
  const [startingId, setStartingId] = useState<number | null>(null);
  const [playing, setPlaying] = useState<{ fileId: number; url: string } | null>(null);
  const resetTimer = useRef<ReturnType<typeof setTimeout>>();
  // A failed poll stays shown even after later polls succeed.
  const { detail, settled } = useTorrentDetail(torrentId, setError);

  useEffect(() => () => clearTimeout(resetTimer.current), []);

  // Without an external player the core sends a partly downloaded video back here.
  useCoreEvent<{ id: number; fileId: number; url: string }>(PLAY_IN_PAGE_EVENT, (p) => {
    if (p && p.id === torrentId && typeof p.url === 'string') setPlaying({ fileId: p.fileId, url: p.url });
  });

  const videos = (detail?.files ?? []).filter((f) => f.included && isVideoFile(f.filename));

  const play = async (fileId: number) => {
    clearTimeout(resetTimer.current);
    setStartingId(fileId);
    setError(null);
    try {
      await api.playVideo(torrentId, fileId);
    } catch (e) {
      setError(e);
      setStartingId((cur) => (cur === fileId ? null : cur));
      return;
    }
    resetTimer.current = setTimeout(() => setStartingId((cur) => (cur === fileId ? null : cur)), 1500);
  };

  const playHere = async (fileId: number) => {
    setError(null);
    try {
      setPlaying({ fileId, url: await api.getStreamUrl(torrentId, fileId) });
    } catch (e) {
      setError(e);
    }
  };

  let body;
  if (!settled && !detail) {
    body = (
      <div className="play-loading">
        <Spinner size={16} />
        <span>{t.loadingMediaInfo}</span>
      </div>
    );
  } else if (videos.length === 0) {
    body = <div className="detail-empty-note">{t.noVideosFound}</div>;
  } else {
    body = (
      <div className="play-video-list">
        {videos.map((f) => {
          const pct = filePercent(f);
          return (
            <div className="play-video-card" key={f.id}>
              <div className="play-video-info">
                <div className="play-video-name" title={f.filename}>
                  <Film size={13} className="file-icon video" />
                  <span className="ellipsis">{f.filename}</span>
                </div>
                <div className="progress-bar-bg play-video-bar">
                  <div className="progress-bar-fill downloading" style={{ width: `${Math.min(100, pct)}%` }} />
                </div>
                <div className="play-video-meta mono-cell">
                  {formatPercent(pct)} ({formatBytes(f.progress_bytes)} / {formatBytes(f.length)})
                </div>
              </div>
              <button
                type="button"
                className="btn-secondary btn-small"
                data-testid={`play-here-${f.id}`}
                onClick={() => playHere(f.id)}
              >
                <MonitorPlay size={12} /> {t.playHere}
              </button>
              {capabilities.playVideo && (
                <BusyButton
                  className="btn-primary btn-small"
                  busy={startingId === f.id}
                  icon={<Play size={12} fill="currentColor" />}
                  label={t.playNow}
                  busyLabel={t.saving}
                  iconSize={12}
                  onClick={() => play(f.id)}
                />
              )}
            </div>
          );
        })}
      </div>
    );
  }

  return (
    <Modal
      title={
        <>
          <Film size={15} className="play-title-icon" />
          {t.playModalTitle}
        </>
      }
      onClose={onClose}
      maxWidth={500}
      className="play-video-dialog"
      footer={
        <button type="button" className="btn-secondary" onClick={onClose}>
          {t.cancel}
        </button>
      }
    >
      <div className="edit-files-name" title={torrentName}>
        {torrentName}
      </div>
      <ErrorBox error={error} />
      {playing && (
        <StreamPlayer
          key={playing.url}
          url={playing.url}
          onExternal={capabilities.playVideo ? () => play(playing.fileId) : undefined}
        />
      )}
      {body}
    </Modal>
  );
}
