import type { PeerInfoItem } from '../../types';

export interface PeerGroups {
  active: PeerInfoItem[];
  connecting: PeerInfoItem[];
  discovered: PeerInfoItem[];
}

/**
 * Sorts the core's peer rows into the three sections of the peers tab. The core marks rows by
 * their words: handshaking clients and "Connecting Peer" rows are pending connections, and the
 * "Swarm Discovered Pool" row summarises candidates not yet contacted.
 */
export function groupPeers(peers: readonly PeerInfoItem[]): PeerGroups {
  const groups: PeerGroups = { active: [], connecting: [], discovered: [] };
  for (const peer of peers) {
    const addr = peer.addr.toLowerCase();
    const client = peer.client.toLowerCase();
    if (addr.startsWith('swarm discovered')) groups.discovered.push(peer);
    else if (client.includes('handshake') || addr.startsWith('connecting')) groups.connecting.push(peer);
    else groups.active.push(peer);
  }
  return groups;
}

/**
 * Working trackers take the completed colours, everything else the paused ones. A failing
 * tracker's row carries the tracker's own reason after "Not working: ", which may itself say
 * "Active" or "Working"; such a row is never shown as working.
 */
export function trackerStatusClass(status: string): 'finished' | 'paused' {
  if (status.startsWith('Not working')) return 'paused';
  return status.includes('Active') || status.includes('Working') ? 'finished' : 'paused';
}
