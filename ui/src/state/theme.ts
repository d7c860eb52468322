import type { ThemeName } from '../types';

/** Normalises a configured theme: anything but "light" is dark. */
export function themeOf(theme?: string | null): ThemeName {
  return theme === 'light' ? 'light' : 'dark';
}

/** Switches every theme token of the page by setting `data-theme` on the root element. */
export function applyTheme(theme?: string | null): void {
  document.documentElement.setAttribute('data-theme', themeOf(theme));
}

/** The logo image for a theme (light text for the dark theme and vice versa). */
export function logoFor(theme?: string | null): string {
  return themeOf(theme) === 'light' ? './logolight.png' : './logo.png';
}
