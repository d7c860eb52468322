// The two ways a torrent is dropped on the window: native paths from the desktop shell, and the
// page's own HTML5 drag events (text such as a magnet link, or files where a path is exposed).
import { useEffect, useRef, useState } from 'react';
import { sourcesFromDrop, torrentPathsFromNative, type DroppedData } from './dragDrop';
import { useNativeDragDrop } from './useCoreEvent';

/**
 * Hands every dropped source to `onSource` (the latest one passed) and returns whether a drag
 * is over the window now, for the drop overlay.
 */
export function useDropSources(onSource: (source: string) => void): boolean {
  const [dragActive, setDragActive] = useState(false);
  const latest = useRef(onSource);
  latest.current = onSource;

  useNativeDragDrop((e) => {
    if (e.type === 'enter' || e.type === 'over') setDragActive(true);
    else if (e.type === 'leave') setDragActive(false);
    else if (e.type === 'drop') {
      setDragActive(false);
      for (const p of torrentPathsFromNative(e.paths)) latest.current(p);
    }
  });

  useEffect(() => {
    // Entering a child element fires another dragenter before the dragleave of the parent.
    let depth = 0;
    const onEnter = (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      depth += 1;
      if (e.dataTransfer && e.dataTransfer.types && e.dataTransfer.types.length > 0) setDragActive(true);
    };
    const onOver = (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    };
    const onLeave = (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      depth -= 1;
      if (depth <= 0) {
        depth = 0;
        setDragActive(false);
      }
    };
    const onDrop = (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      setDragActive(false);
      depth = 0;
      if (!e.dataTransfer) return;
      for (const s of sourcesFromDrop(e.dataTransfer as unknown as DroppedData)) {
        if (s.trim() !== '') latest.current(s);
      }
    };
    window.addEventListener('dragenter', onEnter);
    window.addEventListener('dragover', onOver);
    window.addEventListener('dragleave', onLeave);
    window.addEventListener('drop', onDrop);
    return () => {
      window.removeEventListener('dragenter', onEnter);
      window.removeEventListener('dragover', onOver);
      window.removeEventListener('dragleave', onLeave);
      window.removeEventListener('drop', onDrop);
    };
  }, []);

  return dragActive;
}
