import { useState } from 'react';
import { ChevronDown, ExternalLink } from 'lucide-react';
import { logoFor, openUrl } from '../../state/actions';
import type { Texts } from '../../i18n/texts';
import type { ThemeName } from '../../types';
import { noteParts, RELEASES } from './changelog';

const PROFILE_LINKS = [
  { kind: 'github', label: 'GitHub', url: 'https://github.com/skelvan' },
  { kind: 'linkedin', label: 'LinkedIn', url: 'https://www.linkedin.com/company/skelvan' },
] as const;

function ServiceLogo({ kind }: { kind: 'github' | 'linkedin' }) {
  // Simple marks drawn inline; the icon set carries no brand logos.
  return kind === 'github' ? (
    <svg width="14" height="14" viewBox="0 0 16 16" fill="currentColor" aria-hidden="true">
      <path d="M8 0C3.58 0 0 3.58 0 8c0 3.54 2.29 6.53 5.47 7.59.4.07.55-.17.55-.38 0-.19-.01-.82-.01-1.49-2.01.37-2.53-.49-2.69-.94-.09-.23-.48-.94-.82-1.13-.28-.15-.68-.52-.01-.53.63-.01 1.08.58 1.23.82.72 1.21 1.87.87 2.33.66.07-.52.28-.87.51-1.07-1.78-.2-3.64-.89-3.64-3.95 0-.87.31-1.59.82-2.15-.08-.2-.36-1.02.08-2.12 0 0 .67-.21 2.2.82.64-.18 1.32-.27 2-.27.68 0 1.36.09 2 .27 1.53-1.04 2.2-.82 2.2-.82.44 1.1.16 1.92.08 2.12.51.56.82 1.27.82 2.15 0 3.07-1.87 3.75-3.65 3.95.29.25.54.73.54 1.48 0 1.07-.01 1.93-.01 2.2 0 .21.15.46.55.38A8.01 8.01 0 0 0 16 8c0-4.42-3.58-8-8-8z" />
    </svg>
  ) : (
    <svg width="14" height="14" viewBox="0 0 16 16" fill="currentColor" aria-hidden="true">
      <path d="M0 1.15C0 .52.52 0 1.17 0h13.66C15.48 0 16 .52 16 1.15v13.7c0 .63-.52 1.15-1.17 1.15H1.17C.52 16 0 15.48 0 14.85V1.15zM4.94 13.4V6.17h-2.4v7.23h2.4zM3.74 5.18c.84 0 1.36-.55 1.36-1.25-.02-.71-.52-1.25-1.35-1.25-.82 0-1.36.54-1.36 1.25 0 .7.52 1.25 1.33 1.25h.02zm2.53 8.22h2.4V9.36c0-.21.02-.43.08-.58.17-.43.57-.88 1.23-.88.87 0 1.22.66 1.22 1.64v3.86h2.4V9.26c0-2.22-1.18-3.25-2.76-3.25-1.3 0-1.86.72-2.18 1.22h.02V6.17h-2.4c.03.68 0 7.23 0 7.23z" />
    </svg>
  );
}

async function openExternal(url: string): Promise<void> {
  try {
    await openUrl(url);
  } catch (e) {
    console.warn('Could not open the link with the system handler:', e);
    window.open(url, '_blank', 'noopener');
  }
}

export function AboutTab({ t, theme }: { t: Texts; theme: ThemeName }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="settings-tab-panel about-panel">
      <div className="about-header">
        <img className="about-logo-img" src={logoFor(theme)} alt="Skelvan" />
        <span className="about-version-badge">v0.6</span>
      </div>
      <div className="about-card">
        <div className="about-author-line">
          <span className="about-author-name">{t.aboutAuthor}</span>
        </div>
        <div className="about-copyright-line">{t.aboutCopyright}</div>
        <div className="about-card-buttons">
          {PROFILE_LINKS.map((link) => (
            <button
              key={link.kind}
              type="button"
              className={`about-link-btn ${link.kind}`}
              onClick={() => void openExternal(link.url)}
            >
              <ServiceLogo kind={link.kind} />
              <span>{link.label}</span>
              <ExternalLink size={11} />
            </button>
          ))}
        </div>
      </div>
      <div className="changelog-container">
        <button
          type="button"
          className={open ? 'changelog-toggle-btn open' : 'changelog-toggle-btn'}
          aria-expanded={open}
          onClick={() => setOpen(!open)}
        >
          <span>{t.changelog}</span>
          <ChevronDown size={13} className={open ? 'changelog-chevron rotated' : 'changelog-chevron'} />
        </button>
        {open && (
          <div className="changelog-content">
            {RELEASES.map((release, i) => (
              <div className="changelog-version-block" key={release.version}>
                <div className="changelog-version-header">
                  <span className={i === 0 ? 'changelog-version-tag current' : 'changelog-version-tag'}>
                    {release.version}
                  </span>
                  {i === 0 && <span className="changelog-version-date">{t.latestRelease}</span>}
                </div>
                <ul className="changelog-list">
                  {release.notes.map((note) => (
                    <li key={note}>
                      {noteParts(note).map((part, j) => (j % 2 === 1 ? <code key={j}>{part}</code> : part))}
                    </li>
                  ))}
                </ul>
              </div>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
