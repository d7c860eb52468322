// Actions of the per-torrent controls (context menu, general, files and trackers tabs).
// Each resolves to the text to show the user: the success text, or the core's error.
import {
  getMagnetLink,
  moveTorrent,
  reannounceTorrent,
  recheckTorrent,
  setFilePriorities,
  setTorrentLimits,
  setTorrentSeedLimits,
  setTorrentTrackers,
  type FilePriority,
  type TrackerEdit,
} from '../bridge/api';
import type { Texts } from '../i18n/texts';
import { copyText } from '../components/detail/clipboard';

export type { FilePriority, TrackerEdit };

export const FILE_PRIORITIES: readonly FilePriority[] = ['skip', 'low', 'normal', 'high'];

export function priorityLabel(t: Texts, p: FilePriority): string {
  return { skip: t.prioritySkip, low: t.priorityLow, normal: t.priorityNormal, high: t.priorityHigh }[p];
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

async function run(op: () => Promise<unknown>, done: string): Promise<string> {
  try {
    await op();
    return done;
  } catch (e) {
    return errorText(e);
  }
}

export const recheck = (t: Texts, id: number) => run(() => recheckTorrent(id), t.recheckStarted);
export const reannounce = (t: Texts, id: number) => run(() => reannounceTorrent(id), t.reannounced);
export const move = (t: Texts, id: number, folder: string) => run(() => moveTorrent(id, folder.trim()), t.moved);
export const saveTrackers = (t: Texts, id: number, trackers: TrackerEdit[]) =>
  run(() => setTorrentTrackers(id, trackers), t.trackersSaved);
export const setPriority = (id: number, fileId: number, p: FilePriority) => setFilePriorities(id, [[fileId, p]]);

export async function copyMagnet(t: Texts, id: number): Promise<string> {
  try {
    const { magnet } = await getMagnetLink(id);
    return (await copyText(magnet)) ? t.magnetCopied : t.copyFailed;
  } catch (e) {
    return errorText(e);
  }
}

/** A limit field's text as the core takes it: empty, zero or not a whole number is none. */
export function parseLimit(text: string): number | null {
  const n = Number(text.trim());
  return text.trim() === '' || !Number.isInteger(n) || n <= 0 ? null : n;
}

export const saveLimits = (t: Texts, id: number, down: string, up: string) =>
  run(() => setTorrentLimits(id, parseLimit(down), parseLimit(up)), t.limitsSaved);

/**
 * A seeding goal field as the core takes it: empty follows the global goal
 * (null), else a number of 0 or more (minutes: a whole number; a decimal comma
 * is taken too). Anything else is invalid (undefined).
 */
export function parseGoal(text: string, whole: boolean): number | null | undefined {
  const s = text.trim().replace(',', '.');
  if (s === '') return null;
  const n = Number(s);
  if (!/^\d*\.?\d+$|^\d+\.$/.test(s) || !Number.isFinite(n)) return undefined;
  return whole && !Number.isSafeInteger(n) ? undefined : n;
}

export async function saveSeedGoals(t: Texts, id: number, ratio: string, minutes: string): Promise<string> {
  const r = parseGoal(ratio, false);
  const m = parseGoal(minutes, true);
  if (r === undefined || m === undefined) return t.seedGoalInvalid;
  return run(() => setTorrentSeedLimits(id, r, m), t.seedGoalsSaved);
}
