// Where the binaries and the suite's scratch folders are.
import { existsSync, mkdirSync, mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function skelvanBinary() {
  const bin = process.env.SKELVAN_BINARY;
  if (!bin || !existsSync(bin)) {
    throw new Error(`SKELVAN_BINARY must name the built skelvan binary (got ${bin ?? 'nothing'})`);
  }
  return bin;
}

/** The local swarm tool, built next to skelvan by the debug preset. */
export function swarmBinary() {
  const bin = process.env.SKELVAN_TEST_SWARM ?? path.join(path.dirname(skelvanBinary()), 'skelvan_test_swarm');
  if (!existsSync(bin)) throw new Error(`the local swarm tool is missing: ${bin} (target skelvan_test_swarm)`);
  return bin;
}

/** A fresh folder under the suite's scratch root (SKELVAN_E2E_TMP, else the system's). */
export function scratchDir(prefix) {
  const root = process.env.SKELVAN_E2E_TMP ?? os.tmpdir();
  mkdirSync(root, { recursive: true });
  return mkdtempSync(path.join(root, `${prefix}-`));
}

export const artifactsDir = path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'artifacts');
