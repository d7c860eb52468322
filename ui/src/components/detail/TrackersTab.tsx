import type { Texts } from '../../i18n/texts';
import type { TrackerInfoItem } from '../../types';
import { trackerStatusClass } from './peerGroups';

export function TrackersTab({ t, trackers }: { t: Texts; trackers: readonly TrackerInfoItem[] }) {
  return (
    <div className="detail-table-wrap">
      <table className="torrent-table detail-table">
        <thead>
          <tr>
            <th>{t.trackerUrlHeader}</th>
            <th>{t.status}</th>
          </tr>
        </thead>
        <tbody>
          {trackers.map((tr, i) => (
            <tr key={i}>
              <td className="mono-cell">{tr.url}</td>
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
    </div>
  );
}
