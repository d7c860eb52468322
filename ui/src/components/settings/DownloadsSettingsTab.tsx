import { useState } from 'react';
import { File, Film, Folder, TriangleAlert, X } from 'lucide-react';
import { capabilities } from '../../state/actions';
import type { Texts } from '../../i18n/texts';
import type { AppConfig } from '../../types';
import { limitText, parseLimit } from './settingsForm';

interface DownloadsSettingsTabProps {
  t: Texts;
  /** The dialog's draft. */
  config: AppConfig;
  onChange: (patch: Partial<AppConfig>) => void;
  /** Sequential download switched (it takes the first/last piece priority with it). */
  onSequential: (on: boolean) => void;
  onBrowseFolder: () => void;
  onBrowsePlayer: () => void;
}

interface LimitFieldProps {
  id: string;
  label: string;
  hint: string;
  placeholder: string;
  /** KiB/s; null is unlimited. */
  value: number | null;
  onChange: (v: number | null) => void;
}

/** A speed limit field: shown as typed, passed on as a limit (0, empty or junk: unlimited). */
function LimitField({ id, label, hint, placeholder, value, onChange }: LimitFieldProps) {
  const [text, setText] = useState(() => limitText(value));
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
        placeholder={placeholder}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          onChange(parseLimit(e.target.value));
        }}
      />
      <span className="settings-hint">{hint}</span>
    </div>
  );
}

export function DownloadsSettingsTab(p: DownloadsSettingsTabProps) {
  const { t, config } = p;
  const playerPath = config.external_player_path ?? '';
  const sequential = config.sequential_download;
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
            onChange={(e) => p.onChange({ download_dir: e.target.value })}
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
          placeholder={t.unlimitedPlaceholder}
          value={config.download_limit_kbps}
          onChange={(v) => p.onChange({ download_limit_kbps: v })}
        />
        <LimitField
          id="settings-up-limit"
          label={t.upLimit}
          hint={t.unlimitedHint}
          placeholder={t.unlimitedPlaceholder}
          value={config.upload_limit_kbps}
          onChange={(v) => p.onChange({ upload_limit_kbps: v })}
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
            value={playerPath}
            onChange={(e) => p.onChange({ external_player_path: e.target.value })}
          />
          {capabilities.dialogs && (
            <button type="button" className="btn-secondary" title={t.browsePlayer} onClick={p.onBrowsePlayer}>
              <File size={13} />
              <span className="btn-label">{t.browse}</span>
            </button>
          )}
          {playerPath !== '' && (
            <button type="button" className="btn-secondary" title={t.clear} onClick={() => p.onChange({ external_player_path: null })}>
              <X size={13} />
              <span className="btn-label">{t.clear}</span>
            </button>
          )}
        </div>
        <span className="settings-hint">{t.externalPlayerDesc}</span>
      </div>

      <div className="settings-section-divider" />
      <label className="checkbox-label settings-check-top">
        <input type="checkbox" checked={sequential} onChange={(e) => p.onSequential(e.target.checked)} />
        <span className="settings-check-text">
          <span className="settings-check-title">{t.sequentialDownload}</span>
          <span className="settings-check-desc">{t.sequentialDownloadDesc}</span>
          <span className="settings-check-warn">
            <TriangleAlert size={11} /> {t.sequentialDownloadWarn}
          </span>
        </span>
      </label>
      <label className={sequential ? 'checkbox-label settings-check-top' : 'checkbox-label settings-check-top disabled'}>
        <input
          type="checkbox"
          disabled={!sequential}
          checked={sequential && config.prioritize_first_last_pieces}
          onChange={(e) => p.onChange({ prioritize_first_last_pieces: e.target.checked })}
        />
        <span className="settings-check-text">
          <span className="settings-check-title">{t.prioritizeFirstLastPieces}</span>
          <span className="settings-check-desc">{t.prioritizeFirstLastPiecesDesc}</span>
        </span>
      </label>
    </div>
  );
}
