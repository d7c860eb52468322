// One "torrent://stats" event with 5,000 torrents: parse, filter, count and re-render the list.
// Run with `npm run bench` (not part of `npm test`).
import { bench, describe } from 'vitest';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { useMemo } from 'react';
import { TextsProvider } from '../src/state/texts';
import { FilterSidebar } from '../src/components/list/FilterSidebar';
import { TorrentTable } from '../src/components/list/TorrentTable';
import { filterTorrents } from '../src/state/filters';
import { DEFAULT_SORT, sortTorrents } from '../src/state/listView';
import { stats, torrent } from '../src/test/fixtures';
import type { GlobalStats } from '../src/types';

const COUNT = 5000;
const noop = () => {};
const selected = new Set([7]);
const base = Array.from({ length: COUNT }, (_, i) =>
  torrent({ id: i + 1, name: `Some.Linux.Distribution.${i}.iso`, state: i % 3 ? 'downloading' : 'seeding' }),
);

function ListView({ s }: { s: GlobalStats }) {
  const visible = useMemo(() => sortTorrents(filterTorrents(s.torrents, 'all'), DEFAULT_SORT), [s.torrents]);
  return (
    <TextsProvider language="en">
      <FilterSidebar torrents={s.torrents} activeFilter="all" onFilterChange={noop} />
      <TorrentTable
        torrents={visible}
        selectedIds={selected}
        focusId={7}
        sort={DEFAULT_SORT}
        onSort={noop}
        canOpenFolder
        canPlay
        onRowClick={noop}
        onSelectOnly={noop}
        onMove={noop}
        onOpenFocused={noop}
        onDeleteSelection={noop}
        onPause={noop}
        onResume={noop}
        onPauseAll={noop}
        onResumeAll={noop}
        onOpenFolder={noop}
        onRequestDelete={noop}
        onRequestPlay={noop}
        onAddTorrent={noop}
        onOpenSettings={noop}
      />
    </TextsProvider>
  );
}

const container = document.createElement('div');
container.style.height = '800px';
document.body.appendChild(container);
const root = createRoot(container);
flushSync(() => root.render(<ListView s={stats(base)} />));

let tick = 0;
/** Every torrent's speeds change, as in a busy session. */
function busyEvent(): GlobalStats {
  tick++;
  return stats(base.map((t) => ({ ...t, download_speed: t.download_speed + tick, progress: (t.progress + tick) % 100 })));
}
/** The event as the core sends it: fresh objects, values mostly unchanged. */
function quietEvent(): GlobalStats {
  return stats(base.map((t) => ({ ...t })));
}
const wire = JSON.stringify(stats(base));

describe(`stats event with ${COUNT} torrents`, () => {
  bench('parse the event payload', () => {
    JSON.parse(wire);
  });
  bench('build a busy event (baseline of the next case)', () => {
    busyEvent();
  });
  bench('apply and re-render, every row changed', () => {
    const s = busyEvent();
    flushSync(() => root.render(<ListView s={s} />));
  });
  bench('apply and re-render, values unchanged', () => {
    const s = quietEvent();
    flushSync(() => root.render(<ListView s={s} />));
  });
});
