// The page's one copy of the settings. Every read and write goes through here, so the add
// dialog, the settings dialog and App never hold diverging records.
import { useCallback, useRef, useState } from 'react';
import * as api from '../bridge/api';
import type { AppConfig } from '../types';
import { useMountedRef } from './useMountedRef';

/** Writes the given fields over the latest settings; resolves to the whole record written. */
export type SaveConfig = (patch: Partial<AppConfig>) => Promise<AppConfig>;

export interface ConfigStore {
  /** The settings as the core last accepted them; null until read. */
  config: AppConfig | null;
  /** Reads the settings from the core; rejects with the core's error. */
  loadConfig: () => Promise<AppConfig>;
  saveConfig: SaveConfig;
}

export function useConfigStore(): ConfigStore {
  const [config, setConfig] = useState<AppConfig | null>(null);
  // The record writes are based on; ahead of `config` until React renders.
  const latest = useRef<AppConfig | null>(null);
  // Reads and writes run one after another: each write starts from the record the previous one
  // left, so two writers changing different fields never undo each other.
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  const mounted = useMountedRef();

  const keep = useCallback((cfg: AppConfig) => {
    latest.current = cfg;
    if (mounted.current) setConfig(cfg);
    return cfg;
  }, []);

  const enqueue = useCallback(<T,>(job: () => Promise<T>): Promise<T> => {
    const run = queue.current.then(job, job);
    queue.current = run.catch(() => undefined);
    return run;
  }, []);

  const loadConfig = useCallback(() => enqueue(async () => keep(await api.getConfig())), [enqueue, keep]);

  const saveConfig = useCallback<SaveConfig>(
    (patch) =>
      enqueue(async () => {
        const base = latest.current ?? (await api.getConfig());
        const next: AppConfig = { ...base, ...patch };
        await api.updateConfig(next);
        // The core keeps the password; later writes leave it out so the stored one stays.
        const { proxy_password: _sent, ...kept } = next;
        return keep(kept);
      }),
    [enqueue, keep],
  );

  return { config, loadConfig, saveConfig };
}
