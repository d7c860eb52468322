import { useEffect, useRef, type MutableRefObject } from 'react';

/**
 * True while the component is mounted. An answer that arrives after the component went away
 * (or a dialog that was closed and opened again) checks it before touching state or closing.
 */
export function useMountedRef(): MutableRefObject<boolean> {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
