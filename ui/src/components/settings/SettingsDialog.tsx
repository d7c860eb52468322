// Placeholder until the settings dialog lands.
import type { AppConfig } from '../../types';

export interface SettingsDialogProps {
  onClose: () => void;
  onSaved: (config: AppConfig) => void;
}

export function SettingsDialog(_props: SettingsDialogProps) {
  return null;
}
