// CPU time and proportional memory of a process and all its descendants, from /proc.
import { readdirSync, readFileSync } from 'node:fs';

const TICKS = 100; // USER_HZ on Linux

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const rest = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(rest[1]), utime: Number(rest[11]), stime: Number(rest[12]) };
  } catch {
    return null;
  }
}

export function descendants(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const s = stat(name);
    if (s) parents.set(Number(name), s.ppid);
  }
  const tree = new Set([root]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, ppid] of parents) {
      if (!tree.has(pid) && tree.has(ppid)) { tree.add(pid); grew = true; }
    }
  }
  return [...tree];
}

/** Seconds of CPU used so far by the tree. */
export function cpuSeconds(root) {
  let ticks = 0;
  for (const pid of descendants(root)) {
    const s = stat(pid);
    if (s) ticks += s.utime + s.stime;
  }
  return ticks / TICKS;
}

/**
 * Context switches so far of every thread of the tree, by thread id: each time a thread went
 * to sleep or was put off the processor, which is what an idle program should not do.
 */
export function contextSwitches(root) {
  const counts = new Map();
  for (const pid of descendants(root)) {
    let tasks;
    try { tasks = readdirSync(`/proc/${pid}/task`); } catch { continue; }
    for (const tid of tasks) {
      try {
        const text = readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8');
        counts.set(tid, Number(/^voluntary_ctxt_switches:\s+(\d+)/m.exec(text)?.[1] ?? 0)
          + Number(/^nonvoluntary_ctxt_switches:\s+(\d+)/m.exec(text)?.[1] ?? 0));
      } catch { /* gone */ }
    }
  }
  return counts;
}

/**
 * Context switches between two readings of contextSwitches: threads made meanwhile count in
 * full; threads that ended meanwhile are lost (a thread's count goes with it).
 */
export function switchesBetween(before, after) {
  let n = 0;
  for (const [tid, count] of after) n += count - (before.get(tid) ?? 0);
  return n;
}

/** Total PSS of the tree in MiB, with each process's share. */
export function pss(root) {
  const parts = [];
  for (const pid of descendants(root)) {
    try {
      const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kb = Number(/^Pss:\s+(\d+)/m.exec(text)?.[1] ?? 0);
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      const type = cmd.find((a) => a.startsWith('--type='))?.slice(7) ?? 'host';
      parts.push({ pid, type, mib: kb / 1024 });
    } catch { /* gone */ }
  }
  return { total: parts.reduce((n, p) => n + p.mib, 0), parts };
}

/** Context switches so far, and CPU seconds, of the threads of process `pid` named `name`. */
export function threadCost(pid, name) {
  let switches = 0;
  let ticks = 0;
  let tasks;
  try { tasks = readdirSync(`/proc/${pid}/task`); } catch { return { switches, cpu: 0 }; }
  for (const tid of tasks) {
    try {
      if (readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim() !== name) continue;
      const status = readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8');
      switches += Number(/^voluntary_ctxt_switches:\s+(\d+)/m.exec(status)?.[1] ?? 0)
        + Number(/^nonvoluntary_ctxt_switches:\s+(\d+)/m.exec(status)?.[1] ?? 0);
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
      const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(rest[11]) + Number(rest[12]);
    } catch { /* gone */ }
  }
  return { switches, cpu: ticks / TICKS };
}
