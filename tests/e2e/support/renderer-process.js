// The engine's renderer process of a running program, found through /proc: the engine's zygote
// processes are children of the program, and a renderer is forked from one of them. Both pages
// of the program share one renderer.

import { readFileSync, readdirSync } from 'node:fs';

import { waitFor } from '../harness.js';

function processes() {
  const out = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      // The command name may hold spaces and parentheses; the fields after it do not.
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const args = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0').filter(Boolean);
      out.push({ pid: Number(name), ppid, args });
    } catch {
      // The process ended while we looked.
    }
  }
  return out;
}

/** The pids of the program's renderer processes (children of its zygotes). */
export function rendererPids(programPid) {
  const all = processes();
  const zygotes = new Set(all.filter((p) => p.ppid === programPid && p.args.includes('--type=zygote')).map((p) => p.pid));
  return all.filter((p) => zygotes.has(p.ppid)).map((p) => p.pid);
}

/**
 * Kills the program's one renderer with SIGKILL, as the out-of-memory killer would; `not` is a
 * pid already killed, so a renderer that is still being reaped is not taken again.
 */
export async function killRenderer(program, { not = [] } = {}) {
  const pid = await waitFor(() => {
    const pids = rendererPids(program.child.pid).filter((p) => !not.includes(p));
    return pids.length === 1 ? pids[0] : null;
  }, { timeout: 10000, what: 'the one renderer process' });
  process.kill(pid, 'SIGKILL');
  return { pid, at: Date.now() };
}
