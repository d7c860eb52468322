import { useEffect, useRef } from 'react';
import { ready } from '../bridge';

/**
 * Tells the core, once, that the page listens, as soon as `live` turns true. Until then the
 * desktop shell holds back what it has for the page (a source the app was started with).
 */
export function usePageReady(live: boolean): void {
  const told = useRef(false);
  useEffect(() => {
    if (!live || told.current) return;
    told.current = true;
    ready().catch((e) => console.error('Could not tell the core the page is ready:', e));
  }, [live]);
}
