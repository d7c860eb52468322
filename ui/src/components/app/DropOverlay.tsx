import { CloudDownload } from 'lucide-react';
import { useTexts } from '../../state/texts';

export function DropOverlay({ downloadDir }: { downloadDir: string | null }) {
  const texts = useTexts();
  return (
    <div className="drop-overlay">
      <div className="drop-overlay-content">
        <CloudDownload size={56} className="drop-overlay-icon" />
        <div className="drop-overlay-title">{texts.dropTitle}</div>
        <div className="drop-overlay-subtitle">
          {texts.dropSubtitle} <span className="mono-cell">{downloadDir ?? 'configured folder'}</span>
        </div>
      </div>
    </div>
  );
}
