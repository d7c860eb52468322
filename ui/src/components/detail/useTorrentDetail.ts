import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../../state/actions';
import type { TorrentDetail, TorrentId } from '../../types';

export const DETAIL_POLL_MS = 1000;

export interface TorrentDetailPoll {
  /** Latest detail received; kept across an id change until the new torrent's first answer. */
  detail: TorrentDetail | null;
  /** Whether any request for the current id has finished (success or failure). */
  settled: boolean;
  /** Asks again at once, outside the one-second rhythm. */
  refresh: () => void;
}

/**
 * Polls `get_torrent_detail` at once and every second for as long as the caller is mounted.
 * Answers for an earlier id, or older than the newest answer applied, are dropped. A tick is
 * skipped while the previous request still runs, so a slow core does not pile requests up.
 */
export function useTorrentDetail(id: TorrentId, onError?: (e: unknown) => void): TorrentDetailPoll {
  const [detail, setDetail] = useState<TorrentDetail | null>(null);
  const [settled, setSettled] = useState(false);
  const onErrorRef = useRef(onError);
  onErrorRef.current = onError;
  const fetchRef = useRef<(force: boolean) => void>(() => {});

  useEffect(() => {
    let alive = true;
    let inFlight = 0;
    let issued = 0;
    let applied = 0;
    setSettled(false);

    const fetchOnce = (force: boolean) => {
      if (inFlight > 0 && !force) return;
      const seq = ++issued;
      inFlight++;
      api.getTorrentDetail(id).then(
        (d) => {
          inFlight--;
          if (!alive || seq < applied) return;
          applied = seq;
          setDetail(d);
          setSettled(true);
        },
        (e) => {
          inFlight--;
          if (!alive) return;
          setSettled(true);
          onErrorRef.current?.(e);
        },
      );
    };
    fetchRef.current = fetchOnce;
    fetchOnce(true);
    const timer = setInterval(() => fetchOnce(false), DETAIL_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
      fetchRef.current = () => {};
    };
  }, [id]);

  const refresh = useCallback(() => fetchRef.current(true), []);
  return { detail, settled, refresh };
}
