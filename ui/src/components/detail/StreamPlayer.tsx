import { useEffect, useRef, useState } from 'react';
import { useTexts } from '../../state/actions';
import { readyAheadSeconds } from '../../lib/format';

export interface StreamPlayerProps {
  url: string;
  /** Offered when the format cannot be decoded here (desktop only). */
  onExternal?: () => void;
}

/** The page's own player: a `<video>` over the stream address, with the browser's controls. */
export function StreamPlayer({ url, onExternal }: StreamPlayerProps) {
  const t = useTexts();
  const video = useRef<HTMLVideoElement>(null);
  const [failed, setFailed] = useState(false);
  const [ahead, setAhead] = useState<number | null>(null);

  useEffect(() => {
    const id = setInterval(() => {
      const v = video.current;
      if (v) setAhead(readyAheadSeconds(v.buffered, v.currentTime));
    }, 1000);
    return () => clearInterval(id);
  }, []);

  if (failed) {
    return (
      <div className="stream-player-error" role="alert">
        <span>{t.cannotPlayHere}</span>
        {onExternal && (
          <button type="button" className="btn-primary btn-small" onClick={onExternal}>
            {t.openInPlayer}
          </button>
        )}
      </div>
    );
  }
  return (
    <div className="stream-player">
      <video
        ref={video}
        data-testid="stream-player"
        src={url}
        controls
        autoPlay
        muted
        style={{ width: '100%', maxHeight: 280, background: '#000' }}
        // Autoplay waits for what the browser deems enough to play through,
        // which a slow download may never give before it ends: start as
        // soon as playback can start at all.
        onCanPlay={(e) => {
          if (e.currentTarget.paused && e.currentTarget.currentTime === 0) void e.currentTarget.play().catch(() => {});
        }}
        onError={() => setFailed(true)}
      />
      {ahead !== null && (
        <div className="play-video-meta mono-cell" data-testid="ready-ahead">
          {t.readyAhead}: {Math.floor(ahead)} s
        </div>
      )}
    </div>
  );
}
