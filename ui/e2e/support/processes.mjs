// Processes the end-to-end suite starts. Each one is recorded in the folder
// named by SKELVAN_E2E_PIDS (set by run.mjs) so that the runner can end it by
// PID even when the test file that started it crashed.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

export function recordPid(pid, label) {
  const dir = process.env.SKELVAN_E2E_PIDS;
  if (!dir || !pid) return;
  writeFileSync(path.join(dir, `${pid}.json`), JSON.stringify({ pid, label, cmdline: cmdlineOf(pid) }));
}

export function forgetPid(pid) {
  const dir = process.env.SKELVAN_E2E_PIDS;
  if (!dir || !pid) return;
  rmSync(path.join(dir, `${pid}.json`), { force: true });
}

export function cmdlineOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8');
  } catch {
    return null;
  }
}

export function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** Ends every recorded process that is still the same program. Returns what it ended. */
export function killRecorded(dir) {
  const ended = [];
  let entries = [];
  try {
    entries = readdirSync(dir);
  } catch {
    return ended;
  }
  for (const name of entries) {
    let rec;
    try {
      rec = JSON.parse(readFileSync(path.join(dir, name), 'utf8'));
    } catch {
      continue;
    }
    // The PID may have been reused by now: only end the program we started.
    if (rec.cmdline && cmdlineOf(rec.pid) === rec.cmdline) {
      try {
        process.kill(rec.pid, 'SIGKILL');
        ended.push(`${rec.label} (${rec.pid})`);
      } catch {
        /* already gone */
      }
    }
    rmSync(path.join(dir, name), { force: true });
  }
  return ended;
}

/** Children of `parentPid` whose command line contains `needle` (Linux /proc). */
export function childPids(parentPid, needle) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === parentPid && (cmdlineOf(Number(entry)) ?? '').includes(needle)) found.push(Number(entry));
    } catch {
      /* gone meanwhile */
    }
  }
  return found;
}

/**
 * Starts `command`, records its PID and resolves with the first stdout line
 * that `match` accepts (its match result), or rejects when the process ends or
 * the deadline passes first. Stderr is kept for failure messages.
 */
export function startProcess(command, args, { label, env, cwd, match, timeoutMs = 30000 }) {
  const child = spawn(command, args, { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  recordPid(child.pid, label);
  let stderr = '';
  let stdout = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => {
    stderr += d;
    if (stderr.length > 20000) stderr = stderr.slice(-20000);
  });
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      forgetPid(child.pid);
      resolve({ code, signal });
    });
  });
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      reject(new Error(`${label} printed nothing usable within ${timeoutMs} ms\nstdout: ${stdout}\nstderr: ${stderr}`));
    }, timeoutMs);
    child.stdout.setEncoding('utf8');
    let pending = '';
    child.stdout.on('data', (d) => {
      stdout += d;
      pending += d;
      let nl;
      while ((nl = pending.indexOf('\n')) >= 0) {
        const line = pending.slice(0, nl);
        pending = pending.slice(nl + 1);
        const m = match(line);
        if (m) {
          clearTimeout(timer);
          resolve(m);
        }
      }
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`${label} ended (code ${code}, signal ${signal}) before it was ready\nstderr: ${stderr}`));
    });
  });
  return {
    child,
    ready,
    exited,
    stdout: () => stdout,
    stderr: () => stderr,
    /** Sends `signal` and resolves with the exit; SIGKILL after `graceMs`. */
    async stop(signal = 'SIGTERM', graceMs = 20000) {
      if (child.exitCode !== null || child.signalCode !== null) return exited;
      child.kill(signal);
      const timer = setTimeout(() => child.kill('SIGKILL'), graceMs);
      const result = await exited;
      clearTimeout(timer);
      return result;
    },
  };
}
