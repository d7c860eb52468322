import { formatSpeed } from '../../lib/format';
import type { Texts } from '../../i18n/texts';
import type { PeerInfoItem } from '../../types';
import { groupPeers } from './peerGroups';

export function PeersTab({ t, peers }: { t: Texts; peers: readonly PeerInfoItem[] }) {
  if (peers.length === 0) return <div className="detail-empty-note">{t.connectingPeers}</div>;
  const { active, connecting, discovered } = groupPeers(peers);
  return (
    <div className="detail-table-wrap">
      <table className="torrent-table detail-table">
        <thead>
          <tr>
            <th>{t.peerAddressHeader}</th>
            <th>{t.peerClientHeader}</th>
            <th>{t.downSpeed}</th>
            <th>{t.upSpeed}</th>
          </tr>
        </thead>
        <tbody>
          {active.length > 0 && (
            <tr className="peer-category-header">
              <td colSpan={4}>
                {t.activePeersHeader} ({active.length})
              </td>
            </tr>
          )}
          {active.map((p, i) => (
            <tr key={`a${i}`}>
              <td className="mono-cell peer-addr">{p.addr}</td>
              <td>{p.client}</td>
              <td className={p.down_speed > 0 ? 'mono-cell speed-down' : 'mono-cell'}>{formatSpeed(p.down_speed)}</td>
              <td className={p.up_speed > 0 ? 'mono-cell speed-up' : 'mono-cell'}>{formatSpeed(p.up_speed)}</td>
            </tr>
          ))}
          {connecting.length > 0 && (
            <tr className="peer-category-header connecting">
              <td colSpan={4}>
                {t.connectingPeersHeader} ({connecting.length})
              </td>
            </tr>
          )}
          {connecting.map((p, i) => (
            <tr key={`c${i}`} className="peer-row-connecting">
              <td className="mono-cell">{p.addr}</td>
              <td>{p.client}</td>
              <td>-</td>
              <td>-</td>
            </tr>
          ))}
          {discovered.length > 0 && (
            <tr className="peer-category-header discovered">
              <td colSpan={4}>{t.swarmDiscoveryHeader}</td>
            </tr>
          )}
          {discovered.map((p, i) => (
            <tr key={`d${i}`}>
              <td className="mono-cell peer-addr-discovered">{p.addr}</td>
              <td className="muted">{p.client}</td>
              <td>-</td>
              <td>-</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
