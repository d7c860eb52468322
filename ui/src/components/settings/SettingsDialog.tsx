import { useEffect, useState, type FormEvent, type ReactNode } from 'react';
import { Download, Info, LifeBuoy, Network, Radio, Save, SlidersHorizontal } from 'lucide-react';
import { ErrorBox, NoticeBox } from '../common/ErrorBox';
import { Modal } from '../common/Modal';
import { DialogActions } from '../common/DialogActions';
import { Spinner } from '../common/Spinner';
import { api, applyTheme, openDialog, themeOf, useMountedRef, type SaveConfig } from '../../state/actions';
import { errorText } from '../../lib/errors';
import { getTexts } from '../../i18n/texts';
import type { AppConfig, ThemeName } from '../../types';
import { AboutTab } from './AboutTab';
import { DownloadsSettingsTab } from './DownloadsSettingsTab';
import { GeneralSettingsTab } from './GeneralSettingsTab';
import { HelpTab } from './HelpTab';
import { NetworkSettingsTab } from './NetworkSettingsTab';
import { TrackersSettingsTab } from './TrackersSettingsTab';
import { changedFields, trackerLines } from './settingsForm';
import { useSupportTicket } from './useSupportTicket';
import './SettingsDialog.css';

export interface SettingsDialogProps {
  /** The app's settings; null until read, and the dialog waits for them. */
  config: AppConfig | null;
  /** Writes the fields the user changed over the latest settings. */
  saveConfig: SaveConfig;
  /** Called after the dialog put the saved theme back. */
  onClose: () => void;
  /** The record just saved; App shows the toast and closes the dialog. */
  onSaved: (config: AppConfig) => void;
}

type TabId = 'general' | 'downloads' | 'trackers' | 'network' | 'help' | 'about';

const PLAYER_EXTENSIONS = ['exe', 'app', 'sh', '*'];
/** How long the "trackers restored" notice stays, in milliseconds. */
const NOTICE_MS = 3000;

const firstPath = (picked: string | string[] | null): string | null =>
  Array.isArray(picked) ? (picked[0] ?? null) : picked;

/** The edited copy of the settings, with the language and theme as the dialog shows them. */
const draftOf = (config: AppConfig): AppConfig => ({
  ...config,
  language: config.language || 'en',
  theme: themeOf(config.theme),
});

export function SettingsDialog({ config, saveConfig, onClose, onSaved }: SettingsDialogProps) {
  // The settings the dialog opened on (a dismiss goes back to their theme; a save writes only
  // the fields changed since, so a write made meanwhile elsewhere stays) and the edited copy.
  const [base, setBase] = useState<AppConfig | null>(config);
  const [draft, setDraft] = useState<AppConfig | null>(config && draftOf(config));
  const [tab, setTab] = useState<TabId>('general');
  const [trackerText, setTrackerText] = useState<string | null>(null);
  const [loadedTrackerText, setLoadedTrackerText] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const alive = useMountedRef();

  const t = getTexts(draft?.language);
  const ticket = useSupportTicket(t);

  useEffect(() => {
    if (base || !config) return;
    setBase(config);
    setDraft(draftOf(config));
  }, [config]);

  useEffect(() => {
    api.getTrackers().then(
      (trackers) => {
        if (!alive.current) return;
        const text = trackers.join('\n');
        setTrackerText(text);
        setLoadedTrackerText(text);
      },
      (e) => console.error('Error fetching trackers:', e),
    );
  }, []);

  useEffect(() => {
    if (notice === null) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  const edit = (patch: Partial<AppConfig>) => setDraft((d) => (d ? { ...d, ...patch } : d));

  const dismiss = () => {
    // Without loaded settings nothing was previewed, and the window keeps the theme it has.
    if (base) applyTheme(base.theme || 'dark');
    onClose();
  };

  const pickTheme = (next: ThemeName) => {
    edit({ theme: next });
    applyTheme(next);
  };

  // The first and last pieces only matter for sequential download: they go on and off with it.
  const switchSequential = (on: boolean) => edit({ sequential_download: on, prioritize_first_last_pieces: on });

  const browseFolder = async () => {
    if (!draft) return;
    try {
      const picked = firstPath(await openDialog({ directory: true, multiple: false, defaultPath: draft.download_dir }));
      if (picked) edit({ download_dir: picked });
    } catch (e) {
      setError(`${t.folderPickerFailed} ${errorText(e)}`);
    }
  };

  const browsePlayer = async () => {
    try {
      const picked = firstPath(
        await openDialog({ multiple: false, filters: [{ name: t.executableFilter, extensions: PLAYER_EXTENSIONS }] }),
      );
      if (picked) edit({ external_player_path: picked });
    } catch (e) {
      setError(`${t.playerPickerFailed} ${errorText(e)}`);
    }
  };

  const restoreDefaultTrackers = async () => {
    try {
      const text = (await api.resetTrackers()).join('\n');
      if (!alive.current) return;
      setTrackerText(text);
      setLoadedTrackerText(text);
      setNotice(t.trackersRestored);
    } catch (e) {
      setError(`${t.trackersResetFailed} ${errorText(e)}`);
    }
  };

  const save = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!base || !draft || trackerText === null || saving) return;
    setSaving(true);
    setError(null);
    const edited: AppConfig = { ...draft, external_player_path: draft.external_player_path?.trim() || null };
    const write = saveConfig(changedFields(base, edited));
    const calls: Promise<unknown>[] = [write];
    if (trackerText !== loadedTrackerText) calls.push(api.saveTrackers(trackerLines(trackerText)));
    // Both calls run together; wait for both before judging.
    const results = await Promise.allSettled(calls);
    const failed = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
    if (!alive.current) return;
    if (failed) {
      setError(failed.reason);
      setSaving(false);
      return;
    }
    const saved = await write;
    applyTheme(saved.theme);
    onSaved(saved);
  };

  if (!draft || trackerText === null) {
    return (
      <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && dismiss()}>
        <div className="settings-loading">
          <Spinner size={24} />
          <span>{t.loadingPreferences}</span>
        </div>
      </div>
    );
  }

  const theme = themeOf(draft.theme);
  const tabs: { id: TabId; icon: ReactNode; label: string }[] = [
    { id: 'general', icon: <SlidersHorizontal size={14} />, label: t.tabGeneral },
    { id: 'downloads', icon: <Download size={14} />, label: t.tabDownloads },
    { id: 'trackers', icon: <Radio size={14} />, label: t.tabTrackers },
    { id: 'network', icon: <Network size={14} />, label: t.tabNetwork },
    { id: 'help', icon: <LifeBuoy size={14} />, label: t.helpTitle },
    { id: 'about', icon: <Info size={14} />, label: t.tabAbout },
  ];

  let panel: ReactNode;
  switch (tab) {
    case 'general':
      panel = <GeneralSettingsTab t={t} config={draft} onChange={edit} onTheme={pickTheme} />;
      break;
    case 'downloads':
      panel = (
        <DownloadsSettingsTab
          t={t}
          config={draft}
          onChange={edit}
          onSequential={switchSequential}
          onBrowseFolder={browseFolder}
          onBrowsePlayer={browsePlayer}
        />
      );
      break;
    case 'trackers':
      panel = (
        <TrackersSettingsTab
          t={t}
          text={trackerText}
          onText={setTrackerText}
          onRestoreDefaults={restoreDefaultTrackers}
        />
      );
      break;
    case 'network':
      panel = <NetworkSettingsTab t={t} config={draft} onChange={edit} />;
      break;
    case 'help':
      panel = (
        <HelpTab t={t} form={ticket.form} onChange={ticket.change} onAttach={ticket.attachImages} onSend={ticket.send} />
      );
      break;
    case 'about':
      panel = <AboutTab t={t} theme={theme} />;
      break;
  }

  return (
    <Modal title={t.settingsTitle} onClose={dismiss} closeLabel={t.close} className="settings-dialog" maxWidth={620} raw>
      <form className="settings-form" onSubmit={save} noValidate>
        <div className="settings-layout">
          <nav className="settings-sidebar">
            {tabs.map((x) => (
              <button
                key={x.id}
                type="button"
                className={tab === x.id ? 'settings-nav-btn active' : 'settings-nav-btn'}
                onClick={() => setTab(x.id)}
              >
                {x.icon}
                <span>{x.label}</span>
              </button>
            ))}
          </nav>
          <div className="settings-content">
            <ErrorBox error={error} />
            <NoticeBox text={notice} />
            {panel}
          </div>
        </div>
        <div className="modal-footer">
          <DialogActions
            cancelLabel={t.cancel}
            onCancel={dismiss}
            type="submit"
            busy={saving}
            icon={<Save size={14} />}
            label={t.saveSettings}
            busyLabel={t.saving}
          />
        </div>
      </form>
    </Modal>
  );
}
