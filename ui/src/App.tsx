import { useCallback, useMemo, useRef, useState } from 'react';
import type { AppConfig, TorrentSummary } from './types';
import { capabilities } from './bridge';
import { OPEN_SOURCE_EVENT } from './bridge/events';
import { TextsProvider } from './state/texts';
import { applyTheme } from './state/theme';
import { useAppState } from './state/useAppState';
import { useToast } from './state/useToast';
import { filterTorrents, type FilterId } from './state/filters';
import { useCoreEvent } from './state/useCoreEvent';
import { useDropSources } from './state/useDropSources';
import { usePageReady } from './state/usePageReady';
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
  const { stats, config } = state;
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
  const configRef = useRef(config);
  configRef.current = config;
  const openSettings = useCallback(() => {
    setSettingsOpen(true);
    // Start-up could not read the settings; the dialog needs them.
    if (!configRef.current) state.loadConfig().catch((e) => console.error('Could not read the settings:', e));
  }, [state.loadConfig]);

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
      applyTheme(saved.theme);
      setSettingsOpen(false);
      showToast(getTexts(saved.language || 'en').settingsSaved);
    },
    [showToast],
  );

  // A magnet or .torrent handed over from outside (a second start, the file association).
  const openSourceSubscribed = useCoreEvent<string>(OPEN_SOURCE_EVENT, (source) => {
    if (typeof source === 'string' && source.trim() !== '') openAddDialog(source);
  });
  usePageReady(state.live && openSourceSubscribed);

  const dragActive = useDropSources(openAddDialog);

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
            saveConfig={state.saveConfig}
            onAdded={onTorrentAdded}
            onClose={closeAddDialog}
          />
        )}
        {settingsOpen && (
          <SettingsDialog
            config={config}
            saveConfig={state.saveConfig}
            onClose={() => setSettingsOpen(false)}
            onSaved={onSettingsSaved}
          />
        )}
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
