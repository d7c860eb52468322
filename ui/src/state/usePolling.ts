import { useEffect, useRef } from 'react';

/**
 * Calls `fetcher` at once and then every `intervalMs` while mounted and while `key` stays the
 * same. Answers that arrive after unmount or after `key` changed are dropped. Each answer goes
 * to `onValue`, each failure to `onError`.
 */
export function usePolling<T>(
  key: unknown,
  fetcher: () => Promise<T>,
  onValue: (v: T) => void,
  onError: (e: unknown) => void,
  intervalMs = 1000,
  enabled = true,
): void {
  const latest = useRef({ fetcher, onValue, onError });
  latest.current = { fetcher, onValue, onError };

  useEffect(() => {
    if (!enabled) return;
    let live = true;
    const tick = () => {
      latest.current.fetcher().then(
        (v) => {
          if (live) latest.current.onValue(v);
        },
        (e) => {
          if (live) latest.current.onError(e);
        },
      );
    };
    tick();
    const timer = setInterval(tick, intervalMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [key, intervalMs, enabled]);
}
