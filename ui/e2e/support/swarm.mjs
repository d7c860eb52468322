// The local seeder and tracker (skelvan_test_swarm): started once by run.mjs
// and described to the test files in SKELVAN_E2E_SWARM; a test file run on
// its own starts its own.
import { swarmBinary, scratchDir } from './env.mjs';
import { startProcess } from './processes.mjs';

export async function startSwarm() {
  const dir = scratchDir('swarm');
  const proc = startProcess(swarmBinary(), ['--dir', dir], {
    label: 'skelvan_test_swarm',
    env: process.env,
    match: (line) => (line.startsWith('{') ? JSON.parse(line) : null),
    timeoutMs: 60000,
  });
  const info = await proc.ready;
  return { info, proc };
}

let own = null;

/** The swarm description: {tracker, torrents: {multi, single, slow}}. */
export async function swarm() {
  if (process.env.SKELVAN_E2E_SWARM) return JSON.parse(process.env.SKELVAN_E2E_SWARM);
  if (!own) own = startSwarm();
  return (await own).info;
}

/** Stops a swarm this file started itself (none when run.mjs started it). */
export async function stopOwnSwarm() {
  if (own) await (await own).proc.stop();
  own = null;
}
