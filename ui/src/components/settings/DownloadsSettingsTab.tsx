import { File, Film, Folder, TriangleAlert, X } from 'lucide-react';
import { capabilities } from '../../state/actions';
import type { Texts } from '../../i18n/texts';
import type { AppConfig } from '../../types';

interface DownloadsSettingsTabProps {
  t: Texts;
  config: AppConfig;
  onConfig: (c: AppConfig) => void;
  downLimit: string;
  onDownLimit: (v: string) => void;
  upLimit: string;
  onUpLimit: (v: string) => void;
  playerPath: string;
  onPlayerPath: (v: string) => void;
  sequential: boolean;
  onSequential: (on: boolean) => void;
  prioritize: boolean;
  onPrioritize: (on: boolean) => void;
  onBrowseFolder: () => void;
  onBrowsePlayer: () => void;
}

interface LimitFieldProps {
  id: string;
  label: string;
  hint: string;
  value: string;
  onChange: (v: string) => void;
}

/** A speed limit field, kept as typed (0 or empty: unlimited). */
function LimitField({ id, label, hint, value, onChange }: LimitFieldProps) {
  return (
    <div className="form-group">
      <label className="form-label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        type="number"
        min={0}
        className="mono-input"
        placeholder="0 (Unlimited)"
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
      <span className="settings-hint">{hint}</span>
    </div>
  );
}

export function DownloadsSettingsTab(p: DownloadsSettingsTabProps) {
  const { t, config } = p;
  return (
    <div className="settings-tab-panel">
      <div className="form-group">
        <label className="form-label" htmlFor="settings-download-dir">
          {t.defaultDownloadDir}
        </label>
        <div className="settings-input-row">
          <input
            id="settings-download-dir"
            type="text"
            className="mono-input"
            spellCheck={false}
            value={config.download_dir}
            onChange={(e) => p.onConfig({ ...config, download_dir: e.target.value })}
          />
          {capabilities.dialogs && (
            <button type="button" className="btn-secondary" title={t.browse} onClick={p.onBrowseFolder}>
              <Folder size={13} />
              <span className="btn-label">{t.browse}</span>
            </button>
          )}
        </div>
      </div>

      <div className="settings-section-divider" />
      <div className="settings-grid-2">
        <LimitField
          id="settings-down-limit"
          label={t.downLimit}
          hint={t.unlimitedHint}
          value={p.downLimit}
          onChange={p.onDownLimit}
        />
        <LimitField
          id="settings-up-limit"
          label={t.upLimit}
          hint={t.unlimitedHint}
          value={p.upLimit}
          onChange={p.onUpLimit}
        />
      </div>

      <div className="settings-section-divider" />
      <div className="form-group">
        <label className="form-label" htmlFor="settings-player">
          <Film size={12} />
          {t.externalPlayer}
        </label>
        <div className="settings-input-row">
          <input
            id="settings-player"
            type="text"
            className="mono-input"
            spellCheck={false}
            placeholder={t.systemDefault}
            value={p.playerPath}
            onChange={(e) => p.onPlayerPath(e.target.value)}
          />
          {capabilities.dialogs && (
            <button type="button" className="btn-secondary" title={t.browsePlayer} onClick={p.onBrowsePlayer}>
              <File size={13} />
              <span className="btn-label">{t.browse}</span>
            </button>
          )}
          {p.playerPath !== '' && (
            <button type="button" className="btn-secondary" title={t.clear} onClick={() => p.onPlayerPath('')}>
              <X size={13} />
              <span className="btn-label">{t.clear}</span>
            </button>
          )}
        </div>
        <span className="settings-hint">{t.externalPlayerDesc}</span>
      </div>

      <div className="settings-section-divider" />
      <label className="checkbox-label settings-check-top">
        <input type="checkbox" checked={p.sequential} onChange={(e) => p.onSequential(e.target.checked)} />
        <span className="settings-check-text">
          <span className="settings-check-title">{t.sequentialDownload}</span>
          <span className="settings-check-desc">{t.sequentialDownloadDesc}</span>
          <span className="settings-check-warn">
            <TriangleAlert size={11} /> {t.sequentialDownloadWarn}
          </span>
        </span>
      </label>
      <label className={p.sequential ? 'checkbox-label settings-check-top' : 'checkbox-label settings-check-top disabled'}>
        <input
          type="checkbox"
          disabled={!p.sequential}
          checked={p.sequential && p.prioritize}
          onChange={(e) => p.onPrioritize(e.target.checked)}
        />
        <span className="settings-check-text">
          <span className="settings-check-title">{t.prioritizeFirstLastPieces}</span>
          <span className="settings-check-desc">{t.prioritizeFirstLastPiecesDesc}</span>
        </span>
      </label>
    </div>
  );
}
