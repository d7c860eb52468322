// Runs the browser end-to-end suite: every e2e/*.test.mjs, one file at a
// time, against SKELVAN_BINARY and one local swarm (seeder + tracker on
// 127.0.0.1). Prints a closing summary line, exits non-zero on any failure
// and ends every process the suite started, by PID.
//
//   cd ui && SKELVAN_BINARY=/path/to/skelvan node e2e/run.mjs [name-filter]
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { run } from 'node:test';
import { spec } from 'node:test/reporters';
import { fileURLToPath } from 'node:url';
import { skelvanBinary } from './support/env.mjs';
import { killRecorded } from './support/processes.mjs';
import { startSwarm } from './support/swarm.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const filter = process.argv[2] ?? '';
const started = Date.now();
const counts = { passed: 0, failed: 0, skipped: 0 };

const root = mkdtempSync(path.join(os.tmpdir(), 'skelvan-e2e-'));
const pids = path.join(root, 'pids');
mkdirSync(pids);
process.env.SKELVAN_E2E_TMP = root;
process.env.SKELVAN_E2E_PIDS = pids;

let swarm = null;
let cleaned = false;
async function cleanUp() {
  if (cleaned) return;
  cleaned = true;
  if (swarm) await swarm.proc.stop('SIGTERM', 5000).catch(() => {});
  const leftovers = killRecorded(pids);
  if (leftovers.length) console.log(`e2e: ended leftover processes: ${leftovers.join(', ')}`);
  if (!process.env.SKELVAN_E2E_KEEP) rmSync(root, { recursive: true, force: true });
}
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    cleanUp().finally(() => process.exit(130));
  });
}

async function main() {
  skelvanBinary();
  const files = readdirSync(here)
    .filter((f) => f.endsWith('.test.mjs') && f.includes(filter))
    .sort()
    .map((f) => path.join(here, f));
  if (files.length === 0) throw new Error(`no e2e/*.test.mjs matches "${filter}"`);

  swarm = await startSwarm();
  process.env.SKELVAN_E2E_SWARM = JSON.stringify(swarm.info);

  const stream = run({ files, concurrency: 1, timeout: 240000 });
  stream.on('test:pass', (data) => {
    if (data.details?.type === 'suite') return;
    if (data.skip || data.todo) counts.skipped++;
    else counts.passed++;
  });
  stream.on('test:fail', (data) => {
    if (data.details?.type === 'suite' && data.details?.error?.failureType === 'subtestsFailed') return;
    counts.failed++;
  });
  for await (const chunk of stream.compose(spec)) process.stdout.write(chunk);
}

let failure = null;
try {
  await main();
} catch (e) {
  failure = e;
  console.error(`e2e: ${e.stack ?? e}`);
}
await cleanUp();
const seconds = ((Date.now() - started) / 1000).toFixed(1);
const ok = !failure && counts.failed === 0 && counts.passed > 0;
console.log(
  `e2e summary: ${counts.passed} passed, ${counts.failed} failed, ${counts.skipped} skipped in ${seconds} s — ${ok ? 'OK' : 'FAILED'}`,
);
process.exit(ok ? 0 : 1);
