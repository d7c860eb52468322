import { Globe, Moon, Sun } from 'lucide-react';
import { LANGUAGES, type Texts } from '../../i18n/texts';
import { themeOf } from '../../state/actions';
import type { AppConfig, ThemeName } from '../../types';

interface GeneralSettingsTabProps {
  t: Texts;
  /** The dialog's draft. */
  config: AppConfig;
  onChange: (patch: Partial<AppConfig>) => void;
  /** A theme picked (previewed at once, unlike the other fields). */
  onTheme: (theme: ThemeName) => void;
}

export function GeneralSettingsTab({ t, config, onChange, onTheme }: GeneralSettingsTabProps) {
  const theme = themeOf(config.theme);
  return (
    <div className="settings-tab-panel">
      <div className="settings-grid-2">
        <div className="form-group">
          <label className="form-label" htmlFor="settings-language">
            <Globe size={12} />
            {t.language}
          </label>
          <select id="settings-language" value={config.language} onChange={(e) => onChange({ language: e.target.value })}>
            {LANGUAGES.map((l) => (
              <option key={l.code} value={l.code}>
                {l.label}
              </option>
            ))}
          </select>
        </div>
        <div className="form-group">
          <span className="form-label">
            {theme === 'light' ? <Sun size={12} /> : <Moon size={12} />}
            {t.theme}
          </span>
          <div className="theme-toggle-group">
            <button
              type="button"
              className={theme === 'dark' ? 'theme-toggle-btn active' : 'theme-toggle-btn'}
              onClick={() => onTheme('dark')}
            >
              <Moon size={13} />
              <span>{t.themeDark}</span>
            </button>
            <button
              type="button"
              className={theme === 'light' ? 'theme-toggle-btn active' : 'theme-toggle-btn'}
              onClick={() => onTheme('light')}
            >
              <Sun size={13} />
              <span>{t.themeLight}</span>
            </button>
          </div>
        </div>
      </div>
      <div className="settings-section-divider" />
      <label className="checkbox-label">
        <input
          type="checkbox"
          checked={config.close_to_tray}
          onChange={(e) => onChange({ close_to_tray: e.target.checked })}
        />
        <span>{t.closeToTray}</span>
      </label>
      <label className="checkbox-label">
        <input
          type="checkbox"
          checked={config.notify_on_finished}
          onChange={(e) => onChange({ notify_on_finished: e.target.checked })}
        />
        <span>{t.notifyFinished}</span>
      </label>
      <label className="checkbox-label">
        <input
          type="checkbox"
          checked={config.auto_start_seeding}
          onChange={(e) => onChange({ auto_start_seeding: e.target.checked })}
        />
        <span>{t.autoSeed}</span>
      </label>
    </div>
  );
}
