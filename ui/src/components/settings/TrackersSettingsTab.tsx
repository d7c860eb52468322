import { RotateCcw } from 'lucide-react';
import type { Texts } from '../../i18n/texts';
import { trackerLines } from './settingsForm';

interface TrackersSettingsTabProps {
  t: Texts;
  text: string;
  onText: (text: string) => void;
  onRestoreDefaults: () => void;
}

export function TrackersSettingsTab({ t, text, onText, onRestoreDefaults }: TrackersSettingsTabProps) {
  return (
    <div className="settings-tab-panel trackers-panel">
      <div className="trackers-header-row">
        <div className="trackers-header-text">
          <div className="form-label">
            {t.trackersTitle}
            <span className="trackers-count-badge" data-testid="active-trackers">
              {trackerLines(text).length} {t.activeTrackers}
            </span>
          </div>
          <div className="trackers-desc">{t.trackersDesc}</div>
        </div>
        <button type="button" className="btn-secondary btn-small" onClick={onRestoreDefaults}>
          <RotateCcw size={12} />
          <span className="btn-label">{t.restoreDefaults}</span>
        </button>
      </div>
      <textarea
        className="trackers-textarea"
        aria-label={t.trackersTitle}
        spellCheck={false}
        wrap="off"
        placeholder={t.trackersPlaceholder}
        value={text}
        onChange={(e) => onText(e.target.value)}
      />
    </div>
  );
}
