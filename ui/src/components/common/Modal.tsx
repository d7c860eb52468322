import { useEffect, useRef, type CSSProperties, type ReactNode, type RefObject } from 'react';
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

// Open dialogs, newest last: keys act on the topmost one only.
const openDialogs: symbol[] = [];

/** Whether any dialog is open (Escape then belongs to it, not to the page behind). */
export function dialogOpen(): boolean {
  return openDialogs.length > 0;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => !el.closest('[hidden], [inert]') && el.tabIndex >= 0,
  );
}

/**
 * Escape closes the topmost dialog; Tab and Shift+Tab cycle inside it; focus goes back to
 * what opened it when it closes.
 */
function useDialogFocus(ref: RefObject<HTMLDivElement>, onClose: () => void) {
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  // Read on the first render, before a field with autoFocus takes the focus.
  const openerRef = useRef<HTMLElement | null | undefined>(undefined);
  if (openerRef.current === undefined) {
    openerRef.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  }
  useEffect(() => {
    const me = Symbol('dialog');
    openDialogs.push(me);
    const opener = openerRef.current ?? null;
    const dialog = ref.current;
    if (dialog && !dialog.contains(document.activeElement)) {
      const body = dialog.querySelector<HTMLElement>('.modal-body');
      const first = (body && focusables(body)[0]) || focusables(dialog)[0];
      (first ?? dialog).focus();
    }
    const onKey = (e: KeyboardEvent) => {
      if (openDialogs[openDialogs.length - 1] !== me || !ref.current) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        closeRef.current();
      } else if (e.key === 'Tab') {
        const items = focusables(ref.current);
        const active = document.activeElement;
        const inside = ref.current.contains(active);
        if (items.length === 0) {
          e.preventDefault();
          ref.current.focus();
        } else if (e.shiftKey && (!inside || active === items[0] || active === ref.current)) {
          e.preventDefault();
          items[items.length - 1].focus();
        } else if (!e.shiftKey && (!inside || active === items[items.length - 1])) {
          e.preventDefault();
          items[0].focus();
        }
      }
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      const at = openDialogs.indexOf(me);
      if (at >= 0) openDialogs.splice(at, 1);
      // Back to the opener unless the next dialog or the page already moved focus elsewhere.
      const now = document.activeElement;
      const lost = !now || now === document.body || !now.isConnected || !!ref.current?.contains(now);
      if (opener && opener.isConnected && lost) opener.focus();
    };
  }, []);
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
  const ref = useRef<HTMLDivElement>(null);
  useDialogFocus(ref, onClose);
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        className={className ? `modal-dialog ${className}` : 'modal-dialog'}
        style={maxWidth ? { maxWidth } : undefined}
        ref={ref}
        tabIndex={-1}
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
