import { describe, expect, it } from 'vitest';
import {
  formatBytes,
  formatEta,
  formatPercent,
  formatRatio,
  formatSpeed,
  isVideoFile,
  readyAheadSeconds,
  VIDEO_EXTENSIONS,
} from './format';

describe('formatting helpers', () => {
  const cases: [string, () => string | boolean, string | boolean][] = [
    ['bytes undefined', () => formatBytes(undefined), '0 B'],
    ['bytes 0', () => formatBytes(0), '0 B'],
    ['bytes one half', () => formatBytes(0.5), '0 B'],
    ['bytes negative', () => formatBytes(-5), '0 B'],
    ['bytes 512', () => formatBytes(512), '512 B'],
    ['bytes 1023', () => formatBytes(1023), '1023 B'],
    ['bytes 1024', () => formatBytes(1024), '1 KB'],
    ['bytes 1536', () => formatBytes(1536), '1.5 KB'],
    ['bytes 1048575 rounds after choosing the unit', () => formatBytes(1048575), '1024 KB'],
    ['bytes 1048576', () => formatBytes(1048576), '1 MB'],
    ['bytes 1.25 GiB', () => formatBytes(1.25 * 1024 ** 3), '1.3 GB'],
    ['bytes unit capped at PB', () => formatBytes(1024 ** 6), '1024 PB'],
    ['speed 0', () => formatSpeed(0), '0 KB/s'],
    ['speed negative', () => formatSpeed(-1), '0 KB/s'],
    ['speed null', () => formatSpeed(null), '0 KB/s'],
    ['speed 512', () => formatSpeed(512), '512 B/s'],
    ['speed 2 MiB', () => formatSpeed(2 * 1024 * 1024), '2 MB/s'],
    ['ratio negative', () => formatRatio(-1), '0.00'],
    ['ratio NaN', () => formatRatio(NaN), '0.00'],
    ['ratio infinite', () => formatRatio(Infinity), '0.00'],
    ['ratio 1.5', () => formatRatio(1.5), '1.50'],
    ['ratio 999.99', () => formatRatio(999.99), '999.99'],
    ['percent 42', () => formatPercent(42), '42.0%'],
    ['percent NaN', () => formatPercent(NaN), '0.0%'],
    ['percent infinite', () => formatPercent(-Infinity), '0.0%'],
    ['percent 99.96', () => formatPercent(99.96), '100.0%'],
    ['eta null', () => formatEta(null), '∞'],
    ['eta blank', () => formatEta('  '), '∞'],
    ['eta text', () => formatEta('1h 5m'), '1h 5m'],
    ['video MKV capitals', () => isVideoFile('Movie.MKV'), true],
    ['video .mkv.part', () => isVideoFile('movie.mkv.part'), false],
    ['video no dot is the whole name', () => isVideoFile('mp4'), true],
    ['video text file', () => isVideoFile('readme.txt'), false],
    ['video absent', () => isVideoFile(undefined), false],
    ['video nested path', () => isVideoFile('Season 1\\ep01.m2ts'), true],
  ];
  it.each(cases)('%s', (_label, run, expected) => {
    expect(run()).toBe(expected);
  });

  it('knows sixteen video extensions', () => {
    expect(new Set(VIDEO_EXTENSIONS).size).toBe(16);
  });
});

describe('readyAheadSeconds', () => {
  const ranges = (...r: [number, number][]) => ({
    length: r.length,
    start: (i: number) => r[i][0],
    end: (i: number) => r[i][1],
  });
  it.each([
    { label: 'inside the first range', buffered: ranges([0, 30], [60, 90]), at: 10, expected: 20 },
    { label: 'inside a later range after a seek', buffered: ranges([0, 30], [60, 90]), at: 75, expected: 15 },
    { label: 'in a gap', buffered: ranges([0, 30], [60, 90]), at: 45, expected: 0 },
    { label: 'nothing buffered', buffered: ranges(), at: 0, expected: 0 },
  ])('$label', ({ buffered, at, expected }) => {
    expect(readyAheadSeconds(buffered, at)).toBe(expected);
  });
});
