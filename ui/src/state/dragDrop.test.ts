import { describe, expect, it } from 'vitest';
import { sourcesFromDrop, torrentFilesToUpload, torrentPathsFromNative } from './dragDrop';
import { placeMenu, MENU_HEIGHT } from './menu';

const drop = (files: { name: string; type?: string; path?: string }[], data: Record<string, string> = {}) => ({
  files: files.map((f) => ({ type: '', ...f })),
  getData: (format: string) => data[format] ?? '',
});

describe('dropped sources', () => {
  it('native paths keep only .torrent files, any case', () => {
    expect(torrentPathsFromNative(['/a/x.TORRENT', '/a/notes.txt', 'C:\\t\\y.torrent'])).toEqual([
      '/a/x.TORRENT',
      'C:\\t\\y.torrent',
    ]);
  });

  it.each([
    ['a torrent file with its full path', drop([{ name: 'A.TORRENT', path: '/d/A.TORRENT' }]), ['/d/A.TORRENT']],
    ['a torrent by media type', drop([{ name: 'x', type: 'application/x-bittorrent', path: '/d/x' }]), ['/d/x']],
    ['a text file', drop([{ name: 'notes.txt', path: '/d/notes.txt' }]), []],
    ['a file without a path (the shell delivers it)', drop([{ name: 'a.torrent' }]), []],
    ['files win over text', drop([{ name: 'notes.txt' }], { 'text/plain': 'magnet:?xt=1' }), []],
    ['a magnet link', drop([], { 'text/plain': '  magnet:?xt=urn:btih:abc \n' }), ['magnet:?xt=urn:btih:abc']],
    ['an http link', drop([], { 'text/plain': 'https://example.org/page' }), ['https://example.org/page']],
    ['a uri list when no plain text', drop([], { 'text/uri-list': 'file:///d/a.torrent' }), ['file:///d/a.torrent']],
    ['other text', drop([], { 'text/plain': 'hello' }), []],
  ])('%s', (_l, data, expected) => {
    expect(sourcesFromDrop(data)).toEqual(expected);
  });
});

describe('dropped files to upload (browser)', () => {
  it('keeps .torrent names and torrent types, in order', () => {
    const files = [
      { name: 'b.TORRENT', type: '' },
      { name: 'notes.txt', type: 'text/plain' },
      { name: 'download', type: 'application/x-bittorrent' },
      { name: 'a.torrent', type: '' },
    ];
    expect(torrentFilesToUpload(files).map((f) => f.name)).toEqual(['b.TORRENT', 'download', 'a.torrent']);
    expect(torrentFilesToUpload(null)).toEqual([]);
  });
});

describe('context menu placement', () => {
  it.each([
    ['inside the window', 100, 100, 'torrent', { left: 100, top: 100 }],
    ['bottom-right corner', 1270, 790, 'torrent', { left: 1080, top: 800 - 260 - 10 }],
    ['bottom edge, empty kind', 50, 790, 'empty', { left: 50, top: 800 - 170 - 10 }],
    ['top-left beyond the margin', 2, 3, 'empty', { left: 10, top: 10 }],
  ] as const)('%s', (_l, x, y, kind, expected) => {
    expect(placeMenu(x, y, MENU_HEIGHT[kind], 1280, 800)).toEqual(expected);
  });
});
