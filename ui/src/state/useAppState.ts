// App's live state: the latest statistics and settings, and the root actions that change
// torrents optimistically and repair the list from the core when a command fails.
import { useCallback, useEffect, useRef, useState } from 'react';
import * as api from '../bridge/api';
import { STATS_EVENT } from '../bridge/events';
import type { AppConfig, GlobalStats, StatsMessage, TorrentId } from '../types';
import { errorText } from '../lib/errors';
import { applyTheme } from './theme';
import { useConfigStore, type SaveConfig } from './useConfigStore';
import { useCoreEvent } from './useCoreEvent';
import { useMountedRef } from './useMountedRef';
import {
  EMPTY_STORE,
  applyPause,
  applyPauseAll,
  applyPauseMany,
  applyRemove,
  applyRemoveMany,
  applyResume,
  applyResumeAll,
  applyResumeMany,
  receiveStats,
  repairFailed,
  type StatsSource,
  type StatsStore,
} from './stats';

export type BatchKind = 'pause' | 'resume' | 'delete';

export interface AppState {
  stats: GlobalStats;
  /** The one copy of the settings; null until read. */
  config: AppConfig | null;
  /** Reads the settings again (when start-up could not). */
  loadConfig: () => Promise<AppConfig>;
  /** The only way the page writes settings. */
  saveConfig: SaveConfig;
  /** The stats event is subscribed and the settings were asked for (answered or failed). */
  live: boolean;
  /** Reloads the stats from the core; a failure is ignored. */
  resync: () => Promise<void>;
  handlePause: (id: TorrentId) => void;
  handleResume: (id: TorrentId) => void;
  handlePauseAll: () => void;
  handleResumeAll: () => void;
  /** Removes a torrent from the list at once and asks the core to delete it. */
  removeTorrent: (id: TorrentId, deleteFiles: boolean) => Promise<void>;
  handleOpenFolder: (path: string) => void;
  /**
   * Pauses, resumes or deletes many torrents in one command. The list changes at once; rows
   * the core refused are put back. Resolves to the refusals (empty when all went through).
   */
  runBatch: (kind: BatchKind, ids: TorrentId[], deleteFiles?: boolean) => Promise<api.BatchFailure[]>;
}

export function useAppState(): AppState {
  const [stats, setStatsState] = useState<GlobalStats>(EMPTY_STORE.stats);
  const { config, loadConfig, saveConfig } = useConfigStore();
  const [configAsked, setConfigAsked] = useState(false);
  const mounted = useMountedRef();

  // The list and the seq of the event it matches. Every change goes through this ref first, so
  // that the next message is judged against what the page really holds, whatever React has
  // rendered so far.
  const store = useRef<StatsStore>(EMPTY_STORE);
  const setStats = useCallback((change: (s: GlobalStats) => GlobalStats) => {
    const next = change(store.current.stats);
    if (next === store.current.stats) return;
    store.current = { ...store.current, stats: next };
    setStatsState(next);
  }, []);

  // Whole-list reloads: one at a time; a request made while one is running runs again after it.
  const reloading = useRef<Promise<void> | null>(null);
  const reloadAgain = useRef(false);
  const receiveRef = useRef<(m: StatsMessage, source: StatsSource) => void>(() => {});
  const resync = useCallback((): Promise<void> => {
    if (reloading.current) {
      reloadAgain.current = true;
      return reloading.current;
    }
    const run = (async () => {
      do {
        reloadAgain.current = false;
        try {
          const fresh = await api.getGlobalStats();
          if (mounted.current) receiveRef.current(fresh, 'answer');
        } catch {
          // The next stats event repairs the list anyway.
          break;
        }
      } while (reloadAgain.current && mounted.current);
    })().finally(() => {
      reloading.current = null;
    });
    reloading.current = run;
    return run;
  }, []);

  const receive = useCallback(
    (m: StatsMessage, source: StatsSource) => {
      const { store: next, reload } = receiveStats(store.current, m, source);
      if (next !== store.current) {
        const changed = next.stats !== store.current.stats;
        store.current = next;
        if (changed) setStatsState(next.stats);
      }
      if (reload) void resync();
    },
    [resync],
  );
  receiveRef.current = receive;

  // Start-up: settings first, then the stats; the first failure ends both.
  useEffect(() => {
    (async () => {
      try {
        const cfg = await loadConfig().finally(() => mounted.current && setConfigAsked(true));
        if (!mounted.current) return;
        applyTheme(cfg?.theme || 'dark');
        const s = await api.getGlobalStats();
        if (mounted.current) receive(s, 'answer');
      } catch (e) {
        console.error('Initialization error:', e);
      }
    })();
  }, []);

  // Live statistics, independent of start-up.
  const statsSubscribed = useCoreEvent<StatsMessage>(STATS_EVENT, (payload) => receive(payload, 'event'));

  const act = useCallback(
    (change: (s: GlobalStats) => GlobalStats, call: () => Promise<unknown>, failure: string) => {
      setStats(change);
      return call().then(
        () => undefined,
        (e) => {
          console.error(failure, e);
          return resync();
        },
      );
    },
    [resync],
  );

  const handlePause = useCallback(
    (id: TorrentId) => void act((s) => applyPause(s, id), () => api.pauseTorrent(id), 'Error pausing torrent:'),
    [act],
  );
  const handleResume = useCallback(
    (id: TorrentId) =>
      void act((s) => applyResume(s, id), () => api.resumeTorrent(id), 'Error resuming torrent:'),
    [act],
  );
  const handlePauseAll = useCallback(
    () => void act(applyPauseAll, api.pauseAll, 'Error pausing all:'),
    [act],
  );
  const handleResumeAll = useCallback(
    () => void act(applyResumeAll, api.resumeAll, 'Error resuming all:'),
    [act],
  );
  const removeTorrent = useCallback(
    (id: TorrentId, deleteFiles: boolean) =>
      act((s) => applyRemove(s, id), () => api.deleteTorrent(id, deleteFiles), 'Error deleting torrent:'),
    [act],
  );
  const runBatch = useCallback(
    async (kind: BatchKind, ids: TorrentId[], deleteFiles = false): Promise<api.BatchFailure[]> => {
      if (ids.length === 0) return [];
      const idSet = new Set(ids);
      const before = store.current.stats;
      const change = kind === 'pause' ? applyPauseMany : kind === 'resume' ? applyResumeMany : applyRemoveMany;
      setStats((s) => change(s, idSet));
      try {
        const res =
          kind === 'pause'
            ? await api.pauseTorrents(ids)
            : kind === 'resume'
              ? await api.resumeTorrents(ids)
              : await api.deleteTorrents(ids, deleteFiles);
        const failed = Array.isArray(res?.failed) ? res.failed : [];
        if (failed.length > 0 && mounted.current) {
          const refused = new Set(failed.map((f) => f.id));
          setStats((s) => repairFailed(s, before, refused));
        }
        return failed;
      } catch (e) {
        console.error(`Error in batch ${kind}:`, e);
        await resync();
        return ids.map((id) => ({ id, error: errorText(e) }));
      }
    },
    [resync],
  );
  const handleOpenFolder = useCallback((path: string) => {
    api.openDirectory(path).catch((e) => console.error('Error opening folder:', e));
  }, []);

  return {
    stats,
    config,
    loadConfig,
    saveConfig,
    live: statsSubscribed && configAsked,
    resync,
    handlePause,
    handleResume,
    handlePauseAll,
    handleResumeAll,
    removeTorrent,
    handleOpenFolder,
    runBatch,
  };
}
