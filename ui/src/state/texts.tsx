import { createContext, useContext, type ReactNode } from 'react';
import { getTexts, type Texts } from '../i18n/texts';

const TextsContext = createContext<Texts>(getTexts('en'));

/** Supplies the texts of the current language to every component below it. */
export function TextsProvider({ language, children }: { language: string; children: ReactNode }) {
  return <TextsContext.Provider value={getTexts(language)}>{children}</TextsContext.Provider>;
}

/** Texts of the interface's current language (English before the settings are read). */
export function useTexts(): Texts {
  return useContext(TextsContext);
}
