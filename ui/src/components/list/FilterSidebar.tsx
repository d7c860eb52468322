import { memo, useMemo } from 'react';
import { CircleAlert, CircleCheck, CirclePause, Download, Layers, Upload, type LucideIcon } from 'lucide-react';
import type { TorrentSummary } from '../../types';
import { FILTERS, filterCounts, type FilterId } from '../../state/filters';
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
              <span className="nav-count">{counts[f.id]}</span>
            </button>
          );
        })}
      </nav>
    </aside>
  );
});
