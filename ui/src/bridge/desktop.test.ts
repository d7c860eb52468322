import { describe, expect, it } from 'vitest';
import { createDesktopTransport, hasDesktopShell } from './desktop';
import { OPEN_SOURCE_EVENT, STATS_EVENT } from './events';

/** A stand-in for the shell's WebChannel object: records slot calls, lets the test fire signals. */
function fakeShell() {
  const handlers: Record<string, ((...a: unknown[]) => void)[]> = {};
  const signal = (name: string) => ({ connect: (cb: (...a: unknown[]) => void) => (handlers[name] ??= []).push(cb) });
  const calls: unknown[][] = [];
  const skelvan = {
    invoke: (...a: unknown[]) => calls.push(['invoke', ...a]),
    openDialog: (...a: unknown[]) => calls.push(['openDialog', ...a]),
    openUrl: (...a: unknown[]) => calls.push(['openUrl', ...a]),
    pageReady: (...a: unknown[]) => calls.push(['pageReady', ...a]),
    invokeFinished: signal('invokeFinished'),
    dialogFinished: signal('dialogFinished'),
    event: signal('event'),
    dragDrop: signal('dragDrop'),
  };
  const win = {
    qt: { webChannelTransport: {} },
    QWebChannel: function (_t: unknown, init: (c: { objects: Record<string, unknown> }) => void) {
      init({ objects: { skelvan } });
    },
  };
  const fire = (name: string, ...args: unknown[]) => handlers[name]?.forEach((h) => h(...args));
  return { win, calls, fire };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('desktop transport', () => {
  it('is chosen only when the shell transport exists', () => {
    expect(hasDesktopShell({})).toBe(false);
    expect(hasDesktopShell(fakeShell().win)).toBe(true);
  });

  it('matches answers to calls by id, in any order, and rejects with the error text', async () => {
    const shell = fakeShell();
    const t = createDesktopTransport(shell.win);
    const a = t.invoke('get_torrent_detail', { id: 1 });
    const b = t.invoke('pause_torrent', { id: 2 });
    await settle();
    const [[, idA, cmdA, argsA], [, idB]] = shell.calls as [string, string, string, string][];
    expect([cmdA, JSON.parse(argsA)]).toEqual(['get_torrent_detail', { id: 1 }]);
    shell.fire('invokeFinished', idB, false, JSON.stringify('Torrent not found'));
    shell.fire('invokeFinished', idA, true, JSON.stringify({ pieces_total: 3 }));
    await expect(a).resolves.toEqual({ pieces_total: 3 });
    await expect(b).rejects.toBe('Torrent not found');
  });

  it('delivers events, dialog results and drops to their subscribers', async () => {
    const shell = fakeShell();
    const t = createDesktopTransport(shell.win);
    const stats: unknown[] = [];
    const drops: unknown[] = [];
    const un = await t.listen(STATS_EVENT, (p) => stats.push(p));
    await t.onDragDrop((e) => drops.push(e));
    shell.fire('event', STATS_EVENT, '{"total_torrents":2}');
    shell.fire('event', OPEN_SOURCE_EVENT, '"magnet:?x"');
    shell.fire('dragDrop', 'drop', '["/a.torrent"]');
    un();
    shell.fire('event', STATS_EVENT, '{"total_torrents":3}');
    expect(stats).toEqual([{ total_torrents: 2 }]);
    expect(drops).toEqual([{ type: 'drop', paths: ['/a.torrent'] }]);

    const picked = t.openDialog({ multiple: true });
    await settle();
    const dialogCall = shell.calls.find((c) => c[0] === 'openDialog')!;
    shell.fire('dialogFinished', dialogCall[1], '["/x.png","/y.png"]');
    await expect(picked).resolves.toEqual(['/x.png', '/y.png']);
  });

  it('says the page is ready through the slot of its own, with no arguments', async () => {
    const shell = fakeShell();
    await createDesktopTransport(shell.win).ready();
    expect(shell.calls).toEqual([['pageReady']]);
  });
});
