import { memo } from 'react';
import { Pause, Play, Trash2, X } from 'lucide-react';
import { useTexts } from '../../state/texts';

export interface SelectionBarProps {
  count: number;
  onPause: () => void;
  onResume: () => void;
  onDelete: () => void;
  onClear: () => void;
}

/** Shown over the list while rows are selected: what can be done to all of them at once. */
export const SelectionBar = memo(function SelectionBar({ count, onPause, onResume, onDelete, onClear }: SelectionBarProps) {
  const texts = useTexts();
  return (
    <div className="selection-bar" role="toolbar" aria-label={`${count} ${texts.selectedCount}`}>
      <span className="selection-count">
        {count} {texts.selectedCount}
      </span>
      <button type="button" className="btn-secondary" title={texts.pause} onClick={onPause}>
        <Pause size={13} />
        <span className="btn-label">{texts.pause}</span>
      </button>
      <button type="button" className="btn-secondary" title={texts.resume} onClick={onResume}>
        <Play size={13} />
        <span className="btn-label">{texts.resume}</span>
      </button>
      <button type="button" className="btn-secondary btn-danger-text" title={texts.delete} onClick={onDelete}>
        <Trash2 size={13} />
        <span className="btn-label">{texts.delete}</span>
      </button>
      <button type="button" className="btn-secondary" title={texts.clearSelection} onClick={onClear}>
        <X size={13} />
        <span className="btn-label">{texts.clearSelection}</span>
      </button>
    </div>
  );
});
