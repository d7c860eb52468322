import { useEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { Download, Info, LifeBuoy, Radio, Save, SlidersHorizontal } from 'lucide-react';
import { ErrorBox, NoticeBox } from '../common/ErrorBox';
import { Modal } from '../common/Modal';
import { DialogActions } from '../common/DialogActions';
import { Spinner } from '../common/Spinner';
import { api, applyTheme, openDialog, themeOf, useMountedRef } from '../../state/actions';
import { errorText } from '../../lib/errors';
import { getTexts } from '../../i18n/texts';
import type { AppConfig, ThemeName } from '../../types';
import { AboutTab } from './AboutTab';
import { DownloadsSettingsTab } from './DownloadsSettingsTab';
import { GeneralSettingsTab } from './GeneralSettingsTab';
import { HelpTab, type HelpForm } from './HelpTab';
import { TrackersSettingsTab } from './TrackersSettingsTab';
import { addUniquePaths, limitText, parseLimit, trackerLines } from './settingsForm';
import './SettingsDialog.css';

export interface SettingsDialogProps {
  /** Called after the dialog put the saved theme back. */
  onClose: () => void;
  /** The record just saved; App keeps it, shows the toast and closes the dialog. */
  onSaved: (config: AppConfig) => void;
}

type TabId = 'general' | 'downloads' | 'trackers' | 'help' | 'about';

const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'bmp'];
const PLAYER_EXTENSIONS = ['exe', 'app', 'sh', '*'];

const firstPath = (picked: string | string[] | null): string | null =>
  Array.isArray(picked) ? (picked[0] ?? null) : picked;

export function SettingsDialog({ onClose, onSaved }: SettingsDialogProps) {
  // The record as loaded (its theme is what a dismiss goes back to) and the edited copy.
  const [loaded, setLoaded] = useState<AppConfig | null>(null);
  const [config, setConfig] = useState<AppConfig | null>(null);
  const [tab, setTab] = useState<TabId>('general');
  const [downLimit, setDownLimit] = useState('0');
  const [upLimit, setUpLimit] = useState('0');
  const [language, setLanguage] = useState('en');
  const [theme, setTheme] = useState<ThemeName>('dark');
  const [playerPath, setPlayerPath] = useState('');
  const [sequential, setSequential] = useState(false);
  const [prioritize, setPrioritize] = useState(true);
  const [trackerText, setTrackerText] = useState('');
  const [loadedTrackerText, setLoadedTrackerText] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [help, setHelp] = useState<HelpForm>({
    email: '',
    message: '',
    includeLogs: true,
    images: [],
    sending: false,
    success: null,
    error: null,
  });
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const alive = useMountedRef();

  const t = getTexts(language);

  useEffect(() => {
    Promise.all([api.getConfig(), api.getTrackers()]).then(
      ([cfg, trackers]) => {
        if (!alive.current) return;
        const text = trackers.join('\n');
        setLoaded(cfg);
        setConfig(cfg);
        setDownLimit(limitText(cfg.download_limit_kbps));
        setUpLimit(limitText(cfg.upload_limit_kbps));
        setLanguage(cfg.language || 'en');
        setTheme(cfg.theme ? themeOf(cfg.theme) : 'dark');
        setPlayerPath(cfg.external_player_path ?? '');
        setSequential(cfg.sequential_download ?? false);
        setPrioritize(cfg.prioritize_first_last_pieces ?? false);
        setTrackerText(text);
        setLoadedTrackerText(text);
      },
      (e) => console.error('Error fetching settings/trackers:', e),
    );
    return () => {
      timers.current.forEach(clearTimeout);
    };
  }, []);

  const later = (ms: number, fn: () => void) => {
    timers.current.push(setTimeout(() => alive.current && fn(), ms));
  };

  const dismiss = () => {
    // Without a loaded record nothing was previewed, and the window keeps the theme it has.
    if (loaded) applyTheme(loaded.theme || 'dark');
    onClose();
  };

  const pickTheme = (next: ThemeName) => {
    setTheme(next);
    applyTheme(next);
  };

  const switchSequential = (on: boolean) => {
    setSequential(on);
    setPrioritize(on);
  };

  const browseFolder = async () => {
    if (!config) return;
    try {
      const picked = firstPath(await openDialog({ directory: true, multiple: false, defaultPath: config.download_dir }));
      if (picked) setConfig((c) => (c ? { ...c, download_dir: picked } : c));
    } catch (e) {
      setError(`Failed to open folder selector: ${errorText(e)}`);
    }
  };

  const browsePlayer = async () => {
    try {
      const picked = firstPath(
        await openDialog({ multiple: false, filters: [{ name: 'Executable', extensions: PLAYER_EXTENSIONS }] }),
      );
      if (picked) setPlayerPath(picked);
    } catch (e) {
      setError(`Failed to open player selector: ${errorText(e)}`);
    }
  };

  const restoreDefaultTrackers = async () => {
    try {
      const text = (await api.resetTrackers()).join('\n');
      if (!alive.current) return;
      setTrackerText(text);
      setLoadedTrackerText(text);
      setNotice(t.trackersRestored);
      later(3000, () => setNotice(null));
    } catch (e) {
      setError(`Failed to reset trackers: ${errorText(e)}`);
    }
  };

  const save = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!config || saving) return;
    setSaving(true);
    setError(null);
    const next: AppConfig = {
      ...config,
      download_limit_kbps: parseLimit(downLimit),
      upload_limit_kbps: parseLimit(upLimit),
      language,
      theme,
      external_player_path: playerPath.trim() || null,
      sequential_download: sequential,
      prioritize_first_last_pieces: prioritize,
    };
    const calls: Promise<unknown>[] = [api.updateConfig(next)];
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
    applyTheme(next.theme);
    onSaved(next);
  };

  const patchHelp = (patch: Partial<HelpForm>) => setHelp((h) => ({ ...h, ...patch }));

  const attachImages = async () => {
    try {
      const picked = await openDialog({ multiple: true, filters: [{ name: 'Images', extensions: IMAGE_EXTENSIONS }] });
      if (!picked) return;
      const paths = Array.isArray(picked) ? picked : [picked];
      setHelp((h) => ({ ...h, images: addUniquePaths(h.images, paths) }));
    } catch (e) {
      console.error('Error selecting images:', e);
    }
  };

  const sendTicket = async () => {
    const message = help.message.trim();
    if (!message) {
      patchHelp({ error: t.noMessageError });
      return;
    }
    patchHelp({ sending: true, error: null, success: null });
    let logs: string | null = null;
    if (help.includeLogs) {
      try {
        logs = await api.getDiagnosticLogs();
      } catch (e) {
        console.error('Failed to retrieve logs:', e);
      }
    }
    try {
      await api.sendSupportTicket({
        message,
        userEmail: help.email.trim() || null,
        includeLogs: help.includeLogs,
        logs,
        imagePaths: help.images,
      });
      if (!alive.current) return;
      patchHelp({ sending: false, success: t.ticketSentSuccess, message: '', images: [] });
      later(6000, () => patchHelp({ success: null }));
    } catch (e) {
      console.error('Error sending support ticket:', e);
      if (alive.current) patchHelp({ sending: false, error: e });
    }
  };

  if (!config) {
    return (
      <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && dismiss()}>
        <div className="settings-loading">
          <Spinner size={24} />
          <span>Loading preferences...</span>
        </div>
      </div>
    );
  }

  const tabs: { id: TabId; icon: ReactNode; label: string }[] = [
    { id: 'general', icon: <SlidersHorizontal size={14} />, label: t.tabGeneral },
    { id: 'downloads', icon: <Download size={14} />, label: t.tabDownloads },
    { id: 'trackers', icon: <Radio size={14} />, label: t.tabTrackers },
    { id: 'help', icon: <LifeBuoy size={14} />, label: t.helpTitle },
    { id: 'about', icon: <Info size={14} />, label: t.tabAbout },
  ];

  let panel: ReactNode;
  switch (tab) {
    case 'general':
      panel = (
        <GeneralSettingsTab
          t={t}
          config={config}
          onConfig={setConfig}
          language={language}
          onLanguage={setLanguage}
          theme={theme}
          onTheme={pickTheme}
        />
      );
      break;
    case 'downloads':
      panel = (
        <DownloadsSettingsTab
          t={t}
          config={config}
          onConfig={setConfig}
          downLimit={downLimit}
          onDownLimit={setDownLimit}
          upLimit={upLimit}
          onUpLimit={setUpLimit}
          playerPath={playerPath}
          onPlayerPath={setPlayerPath}
          sequential={sequential}
          onSequential={switchSequential}
          prioritize={prioritize}
          onPrioritize={setPrioritize}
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
    case 'help':
      panel = <HelpTab t={t} form={help} onChange={patchHelp} onAttach={attachImages} onSend={sendTicket} />;
      break;
    case 'about':
      panel = <AboutTab t={t} theme={theme} />;
      break;
  }

  return (
    <Modal title={t.settingsTitle} onClose={dismiss} className="settings-dialog" maxWidth={620} raw>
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
