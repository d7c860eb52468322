import type { CSSProperties, ReactNode } from 'react';
import { X } from 'lucide-react';
import { IconButton } from './IconButton';
import { useTexts } from '../../state/texts';

export interface ModalProps {
  /** Contents of the `modal-title` (icon and text). */
  title: ReactNode;
  /** Called by the overlay click and the header's close button. */
  onClose: () => void;
  children: ReactNode;
  /** Buttons of the `modal-footer`; no footer when absent. */
  footer?: ReactNode;
  /** Overrides the default 480 px limit. */
  maxWidth?: number;
  /** Extra class on the `modal-dialog`. */
  className?: string;
  /** Style of the title (for example a warning colour). */
  titleStyle?: CSSProperties;
  /** Hides the header's close button. */
  hideClose?: boolean;
  /** Tooltip of the close button. */
  closeLabel?: string;
  /** Extra class on the `modal-body`; pass `bodyless` to render children without the body wrapper. */
  bodyClassName?: string;
  /** Render children directly inside the dialog (caller provides body and footer). */
  raw?: boolean;
}

/** The shared dialog frame: overlay, dialog, header, body, footer. */
export function Modal({
  title,
  onClose,
  children,
  footer,
  maxWidth,
  className,
  titleStyle,
  hideClose,
  closeLabel,
  bodyClassName,
  raw,
}: ModalProps) {
  const texts = useTexts();
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        className={className ? `modal-dialog ${className}` : 'modal-dialog'}
        style={maxWidth ? { maxWidth } : undefined}
        role="dialog"
        aria-modal="true"
        onMouseDown={(e) => e.stopPropagation()}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal-header">
          <h3 className="modal-title" style={titleStyle}>
            {title}
          </h3>
          {!hideClose && (
            <IconButton className="modal-close" label={closeLabel ?? texts.close} onClick={onClose}>
              <X size={14} />
            </IconButton>
          )}
        </div>
        {raw ? (
          children
        ) : (
          <>
            <div className={bodyClassName ? `modal-body ${bodyClassName}` : 'modal-body'}>{children}</div>
            {footer !== undefined && <div className="modal-footer">{footer}</div>}
          </>
        )}
      </div>
    </div>
  );
}
