// Actions of the header's turtle button and the queue's context-menu items.
import { useCallback } from 'react';
import * as api from '../bridge/api';
import { errorText } from '../lib/errors';
import type { AppConfig, TorrentId } from '../types';

export interface NetworkActions {
  /** Switches the alternative speed limits, then reads the settings back so the header follows. */
  toggleAltSpeed: () => void;
  queueTop: (id: TorrentId) => void;
  queueBottom: (id: TorrentId) => void;
}

export function useNetworkActions(
  config: AppConfig | null,
  loadConfig: () => Promise<AppConfig>,
  onError: (text: string) => void,
): NetworkActions {
  const on = config?.alt_speed_enabled ?? false;
  const toggleAltSpeed = useCallback(() => {
    api
      .setAltSpeed(!on)
      .then(() => loadConfig())
      .catch((e) => onError(errorText(e)));
  }, [on, loadConfig, onError]);
  const queueTop = useCallback((id: TorrentId) => void api.queueTop(id).catch((e) => onError(errorText(e))), [onError]);
  const queueBottom = useCallback(
    (id: TorrentId) => void api.queueBottom(id).catch((e) => onError(errorText(e))),
    [onError],
  );
  return { toggleAltSpeed, queueTop, queueBottom };
}
