import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { AppConfig, TorrentSummary } from './types';
import { capabilities, listen, onDragDrop } from './bridge';
import { OPEN_SOURCE_EVENT } from './bridge/events';
import { TextsProvider } from './state/texts';
import { applyTheme } from './state/theme';
import { useAppState } from './state/useAppState';
import { useToast } from './state/useToast';
import { filterTorrents, type FilterId } from './state/filters';
import { sourcesFromDrop, torrentPathsFromNative } from './state/dragDrop';
import { getTexts } from './i18n/texts';
import { AppHeader } from './components/app/AppHeader';
import { DropOverlay } from './components/app/DropOverlay';
import { Toast } from './components/app/Toast';
import { FilterSidebar } from './components/list/FilterSidebar';
import { TorrentTable } from './components/list/TorrentTable';
import { DeleteConfirmDialog } from './components/list/DeleteConfirmDialog';
import { DetailPanel } from './components/detail/DetailPanel';
import { PlayVideoDialog } from './components/detail/PlayVideoDialog';
import { AddTorrentDialog } from './components/add/AddTorrentDialog';
import { SettingsDialog } from './components/settings/SettingsDialog';

export function App() {
  const state = useAppState();
  const { stats, config, setConfig } = state;
  const { toast, showToast } = useToast();

  const [activeFilter, setActiveFilter] = useState<FilterId>('all');
  const [selectedTorrentId, setSelectedTorrentId] = useState<number | null>(null);
  const [addOpen, setAddOpen] = useState(false);
  const [addSeq, setAddSeq] = useState(0);
  const [initialSource, setInitialSource] = useState('');
  // Counts the sources handed over, so the same source dropped again still restarts the dialog.
  const [sourceSeq, setSourceSeq] = useState(0);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [deleteTarget, setDeleteTarget] = useState<TorrentSummary | null>(null);
  const [playTarget, setPlayTarget] = useState<TorrentSummary | null>(null);
  const [dragActive, setDragActive] = useState(false);

  const language = config?.language ? config.language : 'en';
  const canOpenFolder = capabilities.openPath;
  const canPlay = capabilities.playVideo;

  const addOpenRef = useRef(addOpen);
  addOpenRef.current = addOpen;
  const openAddDialog = useCallback((source: string) => {
    setInitialSource(source.trim());
    setSourceSeq((n) => n + 1);
    // A fresh dialog on each opening; a source arriving while open goes to the open dialog.
    if (!addOpenRef.current) setAddSeq((n) => n + 1);
    addOpenRef.current = true;
    setAddOpen(true);
  }, []);
  const openAddEmpty = useCallback(() => openAddDialog(''), [openAddDialog]);
  const closeAddDialog = useCallback(() => {
    setAddOpen(false);
    setInitialSource('');
  }, []);
  const openSettings = useCallback(() => setSettingsOpen(true), []);

  const toggleSelect = useCallback((id: number) => setSelectedTorrentId((cur) => (cur === id ? null : id)), []);
  const selectOnly = useCallback((id: number) => setSelectedTorrentId(id), []);
  const closeDetail = useCallback(() => setSelectedTorrentId(null), []);

  const handleDeleteConfirmed = useCallback(
    async (deleteFiles: boolean) => {
      const target = deleteTarget;
      if (!target) return;
      setDeleteTarget(null);
      setSelectedTorrentId((cur) => (cur === target.id ? null : cur));
      showToast(getTexts(language).torrentRemoved);
      await state.removeTorrent(target.id, deleteFiles);
    },
    [deleteTarget, language, showToast, state.removeTorrent],
  );

  const onTorrentAdded = useCallback(() => {
    showToast(getTexts(language).torrentAdded);
    void state.resync();
  }, [language, showToast, state.resync]);

  const onSettingsSaved = useCallback(
    (saved: AppConfig) => {
      setConfig(saved);
      applyTheme(saved.theme);
      setSettingsOpen(false);
      showToast(getTexts(saved.language || 'en').settingsSaved);
    },
    [setConfig, showToast],
  );

  // A magnet or .torrent handed over by a second start of the application.
  useEffect(() => {
    let un: (() => void) | null = null;
    let gone = false;
    listen<string>(OPEN_SOURCE_EVENT, (source) => {
      if (typeof source === 'string' && source.trim() !== '') openAddDialog(source);
    }).then(
      (u) => (gone ? u() : (un = u)),
      (e) => console.error('Could not subscribe to open requests:', e),
    );
    return () => {
      gone = true;
      un?.();
    };
  }, [openAddDialog]);

  // Drag-and-drop, channel 1: native paths from the desktop shell.
  useEffect(() => {
    let un: (() => void) | null = null;
    let gone = false;
    onDragDrop((e) => {
      if (e.type === 'enter' || e.type === 'over') setDragActive(true);
      else if (e.type === 'leave') setDragActive(false);
      else if (e.type === 'drop') {
        setDragActive(false);
        for (const p of torrentPathsFromNative(e.paths)) openAddDialog(p);
      }
    }).then(
      (u) => (gone ? u() : (un = u)),
      (e) => console.error('Native drag-drop listener could not be registered:', e),
    );
    return () => {
      gone = true;
      un?.();
    };
  }, [config, openAddDialog]);

  // Drag-and-drop, channel 2: the page's own drag events.
  useEffect(() => {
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
      for (const s of sourcesFromDrop(e.dataTransfer as unknown as Parameters<typeof sourcesFromDrop>[0])) {
        if (s.trim() !== '') openAddDialog(s);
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
  }, [config, openAddDialog]);

  const visible = useMemo(() => filterTorrents(stats.torrents, activeFilter), [stats.torrents, activeFilter]);

  return (
    <TextsProvider language={language}>
      <div className="app-container">
        {dragActive && <DropOverlay downloadDir={config ? config.download_dir : null} />}
        <AppHeader
          downloadSpeed={stats.total_download_speed}
          uploadSpeed={stats.total_upload_speed}
          theme={config?.theme}
          onAddTorrent={openAddEmpty}
          onResumeAll={state.handleResumeAll}
          onPauseAll={state.handlePauseAll}
          onOpenSettings={openSettings}
        />
        <main className="app-main">
          <FilterSidebar torrents={stats.torrents} activeFilter={activeFilter} onFilterChange={setActiveFilter} />
          <section className="content-area">
            <TorrentTable
              torrents={visible}
              selectedTorrentId={selectedTorrentId}
              canOpenFolder={canOpenFolder}
              canPlay={canPlay}
              onSelect={toggleSelect}
              onSelectOnly={selectOnly}
              onPause={state.handlePause}
              onResume={state.handleResume}
              onPauseAll={state.handlePauseAll}
              onResumeAll={state.handleResumeAll}
              onOpenFolder={state.handleOpenFolder}
              onRequestDelete={setDeleteTarget}
              onRequestPlay={setPlayTarget}
              onAddTorrent={openAddEmpty}
              onOpenSettings={openSettings}
            />
            {selectedTorrentId !== null && (
              <DetailPanel
                key="detail"
                torrentId={selectedTorrentId}
                language={language}
                onClose={closeDetail}
                onOpenFolder={state.handleOpenFolder}
              />
            )}
          </section>
        </main>
        {playTarget && (
          <PlayVideoDialog
            torrentId={playTarget.id}
            torrentName={playTarget.name}
            onClose={() => setPlayTarget(null)}
          />
        )}
        {addOpen && (
          <AddTorrentDialog
            key={addSeq}
            initialSource={initialSource}
            sourceSeq={sourceSeq}
            downloadDir={config ? config.download_dir : './downloads'}
            sequentialGlobal={config?.sequential_download ?? false}
            onAdded={onTorrentAdded}
            onClose={closeAddDialog}
          />
        )}
        {settingsOpen && <SettingsDialog onClose={() => setSettingsOpen(false)} onSaved={onSettingsSaved} />}
        {deleteTarget && (
          <DeleteConfirmDialog
            torrent={deleteTarget}
            onCancel={() => setDeleteTarget(null)}
            onConfirm={handleDeleteConfirmed}
          />
        )}
        {toast && <Toast text={toast.text} seq={toast.seq} />}
      </div>
    </TextsProvider>
  );
}
