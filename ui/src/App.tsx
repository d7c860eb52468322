import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { AppConfig, TorrentSummary } from './types';
import { capabilities } from './bridge';
import { OPEN_SOURCE_EVENT } from './bridge/events';
import { TextsProvider } from './state/texts';
import { applyTheme } from './state/theme';
import { useAppState } from './state/useAppState';
import { useToast } from './state/useToast';
import { filterTorrents, type FilterId } from './state/filters';
import { loadSort, nameRanks, nextSort, saveSort, searchTorrents, sortTorrents, type SortKey } from './state/listView';
import { pageStorage } from './state/panelSize';
import {
  EMPTY_SELECTION,
  moveFocus,
  pruneSelection,
  selectAll,
  selectOne,
  selectRange,
  toggleOne,
  type Selection,
} from './state/selection';
import type { BatchFailure } from './bridge/api';
import { useCoreEvent } from './state/useCoreEvent';
import { useDropSources, type AddSource } from './state/useDropSources';
import { useNetworkActions } from './state/useNetworkActions';
import { usePageReady } from './state/usePageReady';
import { getTexts } from './i18n/texts';
import { AppHeader } from './components/app/AppHeader';
import { DropOverlay } from './components/app/DropOverlay';
import { Toast } from './components/app/Toast';
import { FilterSidebar } from './components/list/FilterSidebar';
import { TorrentTable, type ClickMods } from './components/list/TorrentTable';
import { SelectionBar } from './components/list/SelectionBar';
import { dialogOpen } from './components/common/Modal';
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
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState(() => loadSort(pageStorage()));
  const [selection, setSelection] = useState<Selection>(EMPTY_SELECTION);
  // The torrent in the detail panel; null while the panel is closed.
  const [detailId, setDetailId] = useState<number | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const [addOpen, setAddOpen] = useState(false);
  const [addSeq, setAddSeq] = useState(0);
  const [initialSource, setInitialSource] = useState('');
  // Counts the sources handed over, so the same source dropped again still restarts the dialog.
  const [sourceSeq, setSourceSeq] = useState(0);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [deleteTarget, setDeleteTarget] = useState<TorrentSummary[] | null>(null);
  const [playTarget, setPlayTarget] = useState<TorrentSummary | null>(null);

  const language = config?.language ? config.language : 'en';
  const canOpenFolder = capabilities.openPath;
  // The play dialog is offered on both transports: its own player streams to
  // any browser; only its external-player button needs the desktop.
  const canPlay = true;

  const addOpenRef = useRef(addOpen);
  addOpenRef.current = addOpen;
  // A dropped .torrent file in the browser: the dialog uploads it.
  const [initialFile, setInitialFile] = useState<File | null>(null);
  // Sources that wait for the dialog to close (several files dropped at once, one dialog each).
  const queuedSources = useRef<AddSource[]>([]);
  const handOverSource = useCallback((source: AddSource) => {
    if (typeof source === 'string') {
      setInitialSource(source.trim());
      setInitialFile(null);
    } else {
      setInitialSource('');
      setInitialFile(source);
    }
    setSourceSeq((n) => n + 1);
    // A fresh dialog on each opening; a source arriving while open goes to the open dialog.
    if (!addOpenRef.current) setAddSeq((n) => n + 1);
    addOpenRef.current = true;
    setAddOpen(true);
  }, []);
  const openAddSources = useCallback(
    (sources: AddSource[]) => {
      if (sources.length === 0) return;
      const [first, ...rest] = sources;
      queuedSources.current.push(...rest);
      handOverSource(first);
    },
    [handOverSource],
  );
  const openAddDialog = useCallback((source: string) => openAddSources([source]), [openAddSources]);
  const openAddEmpty = useCallback(() => openAddDialog(''), [openAddDialog]);
  const closeAddDialog = useCallback(() => {
    const next = queuedSources.current.shift();
    if (next !== undefined) {
      // The next dropped file gets a dialog of its own.
      addOpenRef.current = false;
      handOverSource(next);
      return;
    }
    setAddOpen(false);
    setInitialSource('');
    setInitialFile(null);
  }, [handOverSource]);
  const configRef = useRef(config);
  configRef.current = config;
  const { toggleAltSpeed, queueTop, queueBottom } = useNetworkActions(config, state.loadConfig, showToast);

  const openSettings = useCallback(() => {
    setSettingsOpen(true);
    // Start-up could not read the settings; the dialog needs them.
    if (!configRef.current) state.loadConfig().catch((e) => console.error('Could not read the settings:', e));
  }, [state.loadConfig]);

  const showBatchErrors = useCallback(
    (failed: BatchFailure[]) => {
      if (failed.length === 0) return;
      const shown = failed.slice(0, 3).map((f) => `#${f.id}: ${f.error}`).join('; ');
      const more = failed.length > 3 ? ` (+${failed.length - 3})` : '';
      showToast(`${getTexts(language).batchFailed} ${failed.length} ${getTexts(language).torrentsUnit}: ${shown}${more}`);
    },
    [language, showToast],
  );

  const handleDeleteConfirmed = useCallback(
    async (deleteFiles: boolean) => {
      const targets = deleteTarget;
      if (!targets || targets.length === 0) return;
      setDeleteTarget(null);
      const gone = new Set(targets.map((t) => t.id));
      setDetailId((cur) => (cur !== null && gone.has(cur) ? null : cur));
      showToast(getTexts(language).torrentRemoved);
      if (targets.length === 1) {
        await state.removeTorrent(targets[0].id, deleteFiles);
      } else {
        showBatchErrors(await state.runBatch('delete', [...gone], deleteFiles));
      }
    },
    [deleteTarget, language, showToast, showBatchErrors, state.removeTorrent, state.runBatch],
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

  const dragActive = useDropSources(openAddSources);

  // Natural name order is collated again only when the set of names changes, not every second.
  const ranksRef = useRef<{ key: TorrentSummary[]; ranks: Map<number, number> } | null>(null);
  const ranks = useMemo(() => {
    const prev = ranksRef.current;
    const list = stats.torrents;
    if (
      prev &&
      prev.key.length === list.length &&
      prev.key.every((t, i) => t.id === list[i].id && t.name === list[i].name)
    ) {
      return prev.ranks;
    }
    const next = { key: list, ranks: nameRanks(list) };
    ranksRef.current = next;
    return next.ranks;
  }, [stats.torrents]);

  const visible = useMemo(
    () => sortTorrents(searchTorrents(filterTorrents(stats.torrents, activeFilter), search), sort, ranks),
    [stats.torrents, activeFilter, search, sort, ranks],
  );
  const visibleRef = useRef(visible);
  visibleRef.current = visible;
  const order = useCallback(() => visibleRef.current.map((t) => t.id), []);

  // Deleted torrents leave the selection and the detail panel.
  useEffect(() => {
    const existing = new Set(stats.torrents.map((t) => t.id));
    setSelection((sel) => pruneSelection(sel, existing));
    setDetailId((cur) => (cur !== null && !existing.has(cur) && state.live ? null : cur));
  }, [stats.torrents, state.live]);

  const onSort = useCallback((key: SortKey) => {
    setSort((cur) => {
      const next = nextSort(cur, key);
      saveSort(pageStorage(), next);
      return next;
    });
  }, []);

  const selectionRef = useRef(selection);
  selectionRef.current = selection;
  const onRowClick = useCallback((id: number, mods: ClickMods) => {
    if (mods.range) {
      setSelection((sel) => selectRange(sel, order(), id));
    } else if (mods.toggle) {
      setSelection((sel) => toggleOne(sel, id));
    } else {
      // A plain click on the only selected row unselects it and closes its panel.
      const sel = selectionRef.current;
      const only = sel.ids.size === 1 && sel.ids.has(id);
      setSelection(only ? EMPTY_SELECTION : selectOne(id));
      setDetailId(only ? null : id);
    }
  }, [order]);
  const selectOnlyRow = useCallback((id: number) => {
    setSelection(selectOne(id));
    setDetailId(id);
  }, []);
  // "Show in list" of the add dialog: the row must be in view, whatever filter or search hid it.
  const showTorrent = useCallback((id: number) => {
    setActiveFilter('all');
    setSearch('');
    setSelection(selectOne(id));
    setDetailId(id);
  }, []);
  const onMove = useCallback(
    (delta: number, extend: boolean) => setSelection((sel) => moveFocus(sel, order(), delta, extend)),
    [order],
  );
  const onOpenFocused = useCallback(() => {
    const sel = selectionRef.current;
    const id = sel.focus ?? (sel.ids.size === 1 ? [...sel.ids][0] : null);
    if (id !== null) setDetailId(id);
  }, []);
  const selectedTorrents = useCallback(
    () => visibleRef.current.filter((t) => selectionRef.current.ids.has(t.id)),
    [],
  );
  const onDeleteSelection = useCallback(() => {
    const targets = selectedTorrents();
    if (targets.length > 0) setDeleteTarget(targets);
  }, [selectedTorrents]);
  const requestDeleteOne = useCallback((t: TorrentSummary) => setDeleteTarget([t]), []);
  const clearSelection = useCallback(() => setSelection(EMPTY_SELECTION), []);
  const closeDetail = useCallback(() => setDetailId(null), []);
  const batch = useCallback(
    (kind: 'pause' | 'resume') => {
      const ids = selectedTorrents().map((t) => t.id);
      void state.runBatch(kind, ids).then(showBatchErrors);
    },
    [selectedTorrents, state.runBatch, showBatchErrors],
  );
  const pauseSelected = useCallback(() => batch('pause'), [batch]);
  const resumeSelected = useCallback(() => batch('resume'), [batch]);

  // Page keys: "/" or Ctrl+F to search, Ctrl+A to select every row shown, Escape to close the
  // detail panel. Dialogs and menus see keys first (on the document) and claim Escape.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || dialogOpen()) return;
      const target = e.target as HTMLElement | null;
      const typing =
        !!target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT' || target.isContentEditable);
      const mod = e.ctrlKey || e.metaKey;
      if ((e.key === '/' && !typing && !mod) || (mod && !e.altKey && e.key.toLowerCase() === 'f')) {
        e.preventDefault();
        searchRef.current?.focus();
        searchRef.current?.select();
      } else if (mod && !e.altKey && e.key.toLowerCase() === 'a' && !typing) {
        e.preventDefault();
        setSelection(selectAll(order()));
      } else if (e.key === 'Escape' && !typing) {
        setDetailId(null);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [order]);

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
          altSpeed={config?.alt_speed_enabled ?? false}
          onToggleAltSpeed={toggleAltSpeed}
          search={search}
          onSearchChange={setSearch}
          searchRef={searchRef}
        />
        <main className="app-main">
          <FilterSidebar torrents={stats.torrents} activeFilter={activeFilter} onFilterChange={setActiveFilter} />
          <section className="content-area">
            {selection.ids.size > 0 && (
              <SelectionBar
                count={selection.ids.size}
                onPause={pauseSelected}
                onResume={resumeSelected}
                onDelete={onDeleteSelection}
                onClear={clearSelection}
              />
            )}
            <TorrentTable
              torrents={visible}
              query={search.trim()}
              selectedIds={selection.ids}
              focusId={selection.focus}
              sort={sort}
              onSort={onSort}
              canOpenFolder={canOpenFolder}
              canPlay={canPlay}
              onRowClick={onRowClick}
              onSelectOnly={selectOnlyRow}
              onMove={onMove}
              onOpenFocused={onOpenFocused}
              onDeleteSelection={onDeleteSelection}
              onPause={state.handlePause}
              onResume={state.handleResume}
              onPauseAll={state.handlePauseAll}
              onResumeAll={state.handleResumeAll}
              onOpenFolder={state.handleOpenFolder}
              onRequestDelete={requestDeleteOne}
              onRequestPlay={setPlayTarget}
              onAddTorrent={openAddEmpty}
              onOpenSettings={openSettings}
              onQueueTop={config?.queueing_enabled ? queueTop : undefined}
              onQueueBottom={config?.queueing_enabled ? queueBottom : undefined}
              onNotice={showToast}
            />
            {detailId !== null && (
              <DetailPanel
                key="detail"
                torrentId={detailId}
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
            initialFile={initialFile}
            sourceSeq={sourceSeq}
            downloadDir={config ? config.download_dir : './downloads'}
            sequentialGlobal={config?.sequential_download ?? false}
            saveConfig={state.saveConfig}
            onAdded={onTorrentAdded}
            onClose={closeAddDialog}
            onShowExisting={showTorrent}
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
            torrents={deleteTarget}
            onCancel={() => setDeleteTarget(null)}
            onConfirm={handleDeleteConfirmed}
          />
        )}
        {toast && <Toast text={toast.text} seq={toast.seq} />}
      </div>
    </TextsProvider>
  );
}
