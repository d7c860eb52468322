import { Globe, Moon, Sun } from 'lucide-react';
import { LANGUAGES, type Texts } from '../../i18n/texts';
import type { AppConfig, ThemeName } from '../../types';

interface GeneralSettingsTabProps {
  t: Texts;
  config: AppConfig;
  onConfig: (c: AppConfig) => void;
  language: string;
  onLanguage: (lang: string) => void;
  theme: ThemeName;
  onTheme: (theme: ThemeName) => void;
}

export function GeneralSettingsTab({ t, config, onConfig, language, onLanguage, theme, onTheme }: GeneralSettingsTabProps) {
  return (
    <div className="settings-tab-panel">
      <div className="settings-grid-2">
        <div className="form-group">
          <label className="form-label" htmlFor="settings-language">
            <Globe size={12} />
            {t.language}
          </label>
          <select id="settings-language" value={language} onChange={(e) => onLanguage(e.target.value)}>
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
          onChange={(e) => onConfig({ ...config, close_to_tray: e.target.checked })}
        />
        <span>{t.closeToTray}</span>
      </label>
      <label className="checkbox-label">
        <input
          type="checkbox"
          checked={config.notify_on_finished}
          onChange={(e) => onConfig({ ...config, notify_on_finished: e.target.checked })}
        />
        <span>{t.notifyFinished}</span>
      </label>
      <label className="checkbox-label">
        <input
          type="checkbox"
          checked={config.auto_start_seeding}
          onChange={(e) => onConfig({ ...config, auto_start_seeding: e.target.checked })}
        />
        <span>{t.autoSeed}</span>
      </label>
    </div>
  );
}
