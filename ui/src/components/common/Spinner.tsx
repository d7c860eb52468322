import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { LoaderCircle } from 'lucide-react';

/** The busy indicator: a spinning loader circle. */
export function Spinner({ size = 14 }: { size?: number }) {
  return <LoaderCircle size={size} className="spin" aria-hidden="true" />;
}

export interface BusyButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  busy: boolean;
  /** Icon shown while idle. */
  icon?: ReactNode;
  /** Text while idle. */
  label: ReactNode;
  /** Text while busy (for example `saving`). */
  busyLabel: ReactNode;
  iconSize?: number;
}

/**
 * A button whose icon turns into the loader and whose text turns into the busy text while
 * its action runs. Disabled while busy (in addition to `disabled`).
 */
export function BusyButton({
  busy,
  icon,
  label,
  busyLabel,
  iconSize = 14,
  className = 'btn-primary',
  disabled,
  type = 'button',
  ...rest
}: BusyButtonProps) {
  return (
    <button type={type} className={className} disabled={busy || disabled} {...rest}>
      {busy ? <Spinner size={iconSize} /> : icon}
      <span className="btn-label">{busy ? busyLabel : label}</span>
    </button>
  );
}
