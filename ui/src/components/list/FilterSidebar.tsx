import { memo, useMemo } from 'react';
import { CircleAlert, CircleCheck, CirclePause, Download, Layers, TriangleAlert, Upload, type LucideIcon } from 'lucide-react';
import type { TorrentSummary } from '../../types';
import { FILTERS, filterCounts, warningOnlyCount, type FilterId } from '../../state/filters';
import { useTexts } from '../../state/texts';

const ICONS: Record<FilterId, LucideIcon> = {
  all: Layers,
  downloading: Download,
  seeding: Upload,
  completed: CircleCheck,
  paused: CirclePause,
  error: CircleAlert,
};

export interface FilterSidebarProps {
  torrents: TorrentSummary[];
  activeFilter: FilterId;
  onFilterChange: (f: FilterId) => void;
}

export const FilterSidebar = memo(function FilterSidebar({ torrents, activeFilter, onFilterChange }: FilterSidebarProps) {
  const texts = useTexts();
  const counts = useMemo(() => filterCounts(torrents), [torrents]);
  const warnings = useMemo(() => warningOnlyCount(torrents), [torrents]);
  return (
    <aside className="sidebar">
      <nav className="sidebar-nav">
        {FILTERS.map((f) => {
          const Icon = ICONS[f.id];
          return (
            <button
              key={f.id}
              type="button"
              className={f.id === activeFilter ? 'nav-item active' : 'nav-item'}
              data-filter={f.id}
              onClick={() => onFilterChange(f.id)}
            >
              <span className="nav-item-left">
                <Icon size={14} />
                <span>{texts[f.label]}</span>
              </span>
              {f.id === 'error' && warnings > 0 ? (
                <span
                  className="nav-count with-warnings"
                  title={`${counts.error - warnings} ${texts.errors} + ${warnings} ${texts.withWarnings}`}
                >
                  <TriangleAlert size={9} />
                  {counts[f.id]}
                </span>
              ) : (
                <span className="nav-count">{counts[f.id]}</span>
              )}
            </button>
          );
        })}
      </nav>
    </aside>
  );
});
