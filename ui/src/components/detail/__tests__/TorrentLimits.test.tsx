import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { setTransport } from '../../../bridge';
import { getTexts } from '../../../i18n/texts';
import { fakeTransport } from '../../../test/fakeTransport';
import { torrent } from '../../../test/fixtures';
import type { TorrentDetail } from '../../../types';
import { parseGoal } from '../../../state/torrentControls';
import { TorrentLimits } from '../TorrentLimits';

const t = getTexts('en');

const detail = (over: Partial<TorrentDetail> = {}): TorrentDetail => ({
  summary: torrent({ id: 7 }),
  files: [],
  pieces_total: 0,
  pieces_completed: 0,
  piece_length: 0,
  piece_states: [],
  trackers: [],
  peers: [],
  ...over,
});

afterEach(() => setTransport(null));

describe('parseGoal', () => {
  // [text, whole number wanted, result]: null follows the global goal, undefined is refused.
  it.each([
    ['', false, null],
    ['   ', true, null],
    ['0', false, 0],
    ['0', true, 0],
    ['1.5', false, 1.5],
    [' 2,25 ', false, 2.25],
    ['.5', false, 0.5],
    ['3.', false, 3],
    ['1.5', true, undefined],
    ['90', true, 90],
    ['-1', false, undefined],
    ['-5', true, undefined],
    ['1e3', false, undefined],
    ['abc', false, undefined],
    ['Infinity', false, undefined],
    ['0x10', true, undefined],
    ['1.2.3', false, undefined],
    ['99999999999999999999', true, undefined],
  ] as const)('%j (whole %s) -> %s', (text, whole, expected) => expect(parseGoal(text, whole)).toBe(expected));
});

describe('seeding goals of a torrent', () => {
  const fields = () => [
    screen.getByLabelText(t.seedRatioGoal) as HTMLInputElement,
    screen.getByLabelText(t.seedTimeGoal) as HTMLInputElement,
  ];

  it('shows its own goals, sends empty as "follow the global goal" and reports the outcome', async () => {
    const fake = fakeTransport({ set_torrent_seed_limits: () => null });
    setTransport(fake.transport);
    render(<TorrentLimits t={t} detail={detail({ seed_ratio_limit: 1.5, seed_time_limit_minutes: null })} />);
    const [ratio, minutes] = fields();
    expect([ratio.value, minutes.value]).toEqual(['1.5', '']);
    fireEvent.change(ratio, { target: { value: '' } });
    fireEvent.change(minutes, { target: { value: '0' } });
    fireEvent.click(screen.getByText(t.applySeedGoals));
    await screen.findByText(t.seedGoalsSaved);
    expect(fake.calls[fake.calls.length - 1]).toEqual({
      command: 'set_torrent_seed_limits',
      args: { id: 7, ratio: null, minutes: 0 },
    });
  });

  it('refuses a bad value without asking the core, and shows the core refusal', async () => {
    const fake = fakeTransport({
      set_torrent_seed_limits: () => {
        throw new Error('Torrent ID 7 not found');
      },
    });
    setTransport(fake.transport);
    render(<TorrentLimits t={t} detail={detail()} />);
    const [ratio, minutes] = fields();
    fireEvent.change(minutes, { target: { value: '2.5' } });
    fireEvent.click(screen.getByText(t.applySeedGoals));
    await screen.findByText(t.seedGoalInvalid);
    expect(fake.calls.some((c) => c.command === 'set_torrent_seed_limits')).toBe(false);

    fireEvent.change(minutes, { target: { value: '' } });
    fireEvent.change(ratio, { target: { value: '2' } });
    fireEvent.click(screen.getByText(t.applySeedGoals));
    await screen.findByText('Torrent ID 7 not found');
  });
});
