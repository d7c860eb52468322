import { useState } from 'react';
import { Pencil, Plus, Save, Trash2 } from 'lucide-react';
import type { Texts } from '../../i18n/texts';
import type { TorrentId, TrackerInfoItem } from '../../types';
import { saveTrackers, type TrackerEdit } from '../../state/torrentControls';
import { trackerStatusClass } from './peerGroups';

interface TrackersTabProps {
  t: Texts;
  trackers: readonly TrackerInfoItem[];
  /** Without it the list is read-only. */
  torrentId?: TorrentId;
}

/** The torrent's own trackers (rows with a tier), as the editor starts from them. */
export function editableTrackers(trackers: readonly TrackerInfoItem[]): TrackerEdit[] {
  return trackers.filter((tr) => tr.tier != null).map((tr) => ({ url: tr.url, tier: tr.tier as number }));
}

export function TrackersTab({ t, trackers, torrentId }: TrackersTabProps) {
  const [editing, setEditing] = useState<TrackerEdit[] | null>(null);
  const [newUrl, setNewUrl] = useState('');
  const [notice, setNotice] = useState('');

  const update = (i: number, change: Partial<TrackerEdit>) =>
    setEditing((rows) => rows && rows.map((r, j) => (j === i ? { ...r, ...change } : r)));
  const add = () => {
    const url = newUrl.trim();
    if (!url || !editing) return;
    const tier = editing.length ? Math.max(...editing.map((r) => r.tier)) + 1 : 0;
    setEditing([...editing, { url, tier }]);
    setNewUrl('');
  };
  const save = async () => {
    if (torrentId == null || !editing) return;
    const text = await saveTrackers(t, torrentId, editing);
    setNotice(text);
    if (text === t.trackersSaved) setEditing(null);
  };

  return (
    <div className="detail-table-wrap trackers-tab">
      {torrentId != null && (
        <div className="file-selection-toolbar trackers-toolbar">
          {editing ? (
            <button type="button" className="btn-primary btn-small" onClick={() => void save()}>
              <Save size={12} />
              <span className="btn-label">{t.saveTrackers}</span>
            </button>
          ) : (
            <button
              type="button"
              className="btn-secondary btn-small"
              onClick={() => {
                setNotice('');
                setEditing(editableTrackers(trackers));
              }}
            >
              <Pencil size={12} />
              <span className="btn-label">{t.editTracker}</span>
            </button>
          )}
          {editing && (
            <button type="button" className="btn-secondary btn-small" onClick={() => setEditing(null)}>
              {t.cancel}
            </button>
          )}
          {notice && (
            <span className="trackers-notice" role="status">
              {notice}
            </span>
          )}
        </div>
      )}
      {editing ? (
        <table className="torrent-table detail-table trackers-editor">
          <thead>
            <tr>
              <th>{t.trackerUrlHeader}</th>
              <th>{t.tier}</th>
              <th className="detail-col-action" />
            </tr>
          </thead>
          <tbody>
            {editing.map((row, i) => (
              <tr key={i}>
                <td>
                  <input
                    className="form-input mono-cell"
                    aria-label={`${t.trackerUrlHeader} ${i + 1}`}
                    value={row.url}
                    onChange={(e) => update(i, { url: e.target.value })}
                  />
                </td>
                <td>
                  <input
                    className="form-input tier-input"
                    type="number"
                    min={0}
                    max={255}
                    aria-label={`${t.tier} ${i + 1}`}
                    value={row.tier}
                    onChange={(e) => update(i, { tier: Math.max(0, Math.min(255, Number(e.target.value) || 0)) })}
                  />
                </td>
                <td className="detail-col-action">
                  <button
                    type="button"
                    className="btn-icon"
                    title={t.removeTracker}
                    aria-label={`${t.removeTracker} ${row.url}`}
                    onClick={() => setEditing(editing.filter((_, j) => j !== i))}
                  >
                    <Trash2 size={12} />
                  </button>
                </td>
              </tr>
            ))}
            <tr>
              <td colSpan={2}>
                <input
                  className="form-input mono-cell"
                  aria-label={t.addTracker}
                  placeholder={t.trackerUrlPlaceholder}
                  value={newUrl}
                  onChange={(e) => setNewUrl(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') add();
                  }}
                />
              </td>
              <td className="detail-col-action">
                <button type="button" className="btn-icon" title={t.addTracker} onClick={add}>
                  <Plus size={12} />
                </button>
              </td>
            </tr>
          </tbody>
        </table>
      ) : (
        <table className="torrent-table detail-table">
          <thead>
            <tr>
              <th>{t.trackerUrlHeader}</th>
              <th>{t.tier}</th>
              <th>{t.status}</th>
            </tr>
          </thead>
          <tbody>
            {trackers.map((tr, i) => (
              <tr key={i}>
                <td className="mono-cell">{tr.url}</td>
                <td className="mono-cell">{tr.tier ?? ''}</td>
                <td>
                  <span className={`status-badge tracker-status ${trackerStatusClass(tr.status)}`}>
                    <span className="status-dot" />
                    <span className="tracker-status-text">{tr.status}</span>
                  </span>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
