import { memo, type RefObject } from 'react';
import { ArrowDown, ArrowUp, Pause, Play, Plus, Search, Settings, Turtle, X } from 'lucide-react';
import { formatSpeed } from '../../lib/format';
import { useTexts } from '../../state/texts';
import { logoFor } from '../../state/theme';
import { IconButton } from '../common/IconButton';

export interface AppHeaderProps {
  downloadSpeed: number;
  uploadSpeed: number;
  theme: string | undefined;
  onAddTorrent: () => void;
  onResumeAll: () => void;
  onPauseAll: () => void;
  onOpenSettings: () => void;
  /** Whether the alternative speed limits are on; the turtle button switches them. */
  altSpeed: boolean;
  onToggleAltSpeed: () => void;
  search: string;
  onSearchChange: (text: string) => void;
  searchRef?: RefObject<HTMLInputElement>;
}

export const AppHeader = memo(function AppHeader(props: AppHeaderProps) {
  const texts = useTexts();
  return (
    <header className="app-header">
      <div className="brand-section">
        <img className="brand-logo-img" src={logoFor(props.theme)} alt="Skelvan" draggable={false} />
      </div>
      <div className="search-box">
        <Search size={13} className="search-icon" />
        <input
          ref={props.searchRef}
          type="search"
          className="search-input"
          value={props.search}
          placeholder={texts.searchPlaceholder}
          aria-label={texts.searchPlaceholder}
          spellCheck={false}
          autoComplete="off"
          onChange={(e) => props.onSearchChange(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              // Clearing the search is all Escape does here (the detail panel stays).
              e.preventDefault();
              e.stopPropagation();
              props.onSearchChange('');
            }
          }}
        />
        {props.search !== '' && (
          <IconButton className="search-clear" label={texts.clearSearch} onClick={() => props.onSearchChange('')}>
            <X size={12} />
          </IconButton>
        )}
      </div>
      <div className="header-actions">
        <div className="global-speeds">
          <span className="speed-item down" title={texts.totalDown}>
            <ArrowDown size={12} />
            {formatSpeed(props.downloadSpeed)}
          </span>
          <span className="speed-item up" title={texts.totalUp}>
            <ArrowUp size={12} />
            {formatSpeed(props.uploadSpeed)}
          </span>
        </div>
        <button type="button" className="btn-primary" onClick={props.onAddTorrent}>
          <Plus size={14} />
          <span className="btn-label">{texts.addTorrent}</span>
        </button>
        <button type="button" className="btn-secondary" title={texts.resumeAll} onClick={props.onResumeAll}>
          <Play size={14} />
          <span className="btn-label">{texts.resumeAll}</span>
        </button>
        <button type="button" className="btn-secondary" title={texts.pauseAll} onClick={props.onPauseAll}>
          <Pause size={14} />
          <span className="btn-label">{texts.pauseAll}</span>
        </button>
        <button
          type="button"
          className={props.altSpeed ? 'btn-secondary alt-speed-toggle active' : 'btn-secondary alt-speed-toggle'}
          title={props.altSpeed ? texts.altSpeedOn : texts.altSpeedOff}
          aria-label={texts.altLimits}
          aria-pressed={props.altSpeed}
          onClick={props.onToggleAltSpeed}
        >
          <Turtle size={14} />
        </button>
        <IconButton label={texts.settings} onClick={props.onOpenSettings}>
          <Settings size={15} />
        </IconButton>
      </div>
    </header>
  );
});
