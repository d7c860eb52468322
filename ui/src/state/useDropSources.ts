// The two ways a torrent is dropped on the window: native paths from the desktop shell, and the
// page's own HTML5 drag events (text such as a magnet link, files where a path is exposed, and in
// the browser the .torrent files themselves, which the add dialog uploads).
import { useEffect, useRef, useState } from 'react';
import { canUploadTorrents } from '../bridge';
import { sourcesFromDrop, torrentFilesToUpload, torrentPathsFromNative, type DroppedData } from './dragDrop';
import { useNativeDragDrop } from './useCoreEvent';

/** What one drop brings to the add dialog: text (a link or a path) or a file to upload. */
export type AddSource = string | File;

/**
 * Hands the sources of each drop to `onSources` at once (the latest callback passed), so that
 * several files open the add dialog one after the other, and returns whether a drag is over the
 * window now, for the drop overlay.
 */
export function useDropSources(onSources: (sources: AddSource[]) => void): boolean {
  const [dragActive, setDragActive] = useState(false);
  const latest = useRef(onSources);
  latest.current = onSources;

  useNativeDragDrop((e) => {
    if (e.type === 'enter' || e.type === 'over') setDragActive(true);
    else if (e.type === 'leave') setDragActive(false);
    else if (e.type === 'drop') {
      setDragActive(false);
      const paths = torrentPathsFromNative(e.paths);
      if (paths.length > 0) latest.current(paths);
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
      if (canUploadTorrents() && e.dataTransfer.files && e.dataTransfer.files.length > 0) {
        const files = torrentFilesToUpload(e.dataTransfer.files);
        if (files.length > 0) latest.current(files);
        return;
      }
      const texts = sourcesFromDrop(e.dataTransfer as unknown as DroppedData).filter((s) => s.trim() !== '');
      if (texts.length > 0) latest.current(texts);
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
