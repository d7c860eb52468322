import { useCallback, useEffect, useRef, useState } from 'react';

/** One toast at a time; each shows for 3 seconds, a newer one replaces it and restarts the time. */
export function useToast(durationMs = 3000) {
  const [toast, setToast] = useState<{ text: string; seq: number } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const seq = useRef(0);

  const showToast = useCallback(
    (text: string) => {
      if (timer.current) clearTimeout(timer.current);
      seq.current += 1;
      setToast({ text, seq: seq.current });
      timer.current = setTimeout(() => setToast(null), durationMs);
    },
    [durationMs],
  );

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  return { toast, showToast };
}
