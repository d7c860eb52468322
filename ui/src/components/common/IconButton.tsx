import type { ReactNode } from 'react';

export interface IconButtonProps {
  /** Tooltip and accessible name: the button shows only its icon. */
  label: string;
  /** Classes after `btn-icon`. */
  className?: string;
  onClick: () => void;
  children: ReactNode;
}

/** A `btn-icon` button with no text of its own. */
export function IconButton({ label, className, onClick, children }: IconButtonProps) {
  return (
    <button
      type="button"
      className={className ? `btn-icon ${className}` : 'btn-icon'}
      title={label}
      aria-label={label}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
