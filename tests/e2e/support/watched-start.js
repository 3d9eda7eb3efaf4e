// Starts a helper process (the X server, the window manager, the tray host, the compositor)
// and waits for its own sign that it is up: a selection it owns, a window it made. On a slow,
// busy machine a helper now and then dies at its start or hangs before it gets there; one that
// ends, or shows no sign in time, is ended and started again, a bounded number of times.
//
//   const trayer = await startWatched({ name: 'trayer', command: 'trayer', args, env,
//     ready: async (child) => (await x.selectionOwner('_NET_SYSTEM_TRAY_S0')) !== 0,
//     what: 'the tray host' });
import { spawn } from 'node:child_process';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** `promise`, or null once `ms` have passed first; the timer keeps no process alive. */
function within(promise, ms) {
  let timer;
  const late = new Promise((r) => { timer = setTimeout(() => r(null), ms); timer.unref(); });
  // A check given up on may still fail later; that failure is no one's to handle.
  const checked = Promise.resolve(promise);
  checked.catch(() => {});
  return Promise.race([checked, late]).finally(() => clearTimeout(timer));
}

/** Keeps a child's output and its end: child.output.{stdout,stderr}, await child.exited. */
export function track(child, name) {
  const output = { stdout: '', stderr: '' };
  child.stdout?.on('data', (d) => { output.stdout += d; });
  child.stderr?.on('data', (d) => { output.stderr += d; });
  // A child killed with its output unread can reset the pipe: that is its end, not the test's.
  child.stdout?.on('error', () => {});
  child.stderr?.on('error', () => {});
  child.exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
  child.output = output;
  child.label = name;
  return child;
}

const hasEnded = (child) => child.exitCode !== null || child.signalCode !== null;

/** Ends a child: SIGTERM, then SIGKILL if it is still there after `grace` ms. */
export async function endChild(child, grace = 2000) {
  if (hasEnded(child)) return;
  child.kill('SIGTERM');
  if (await Promise.race([child.exited, sleep(grace).then(() => null)])) return;
  child.kill('SIGKILL');
  await child.exited;
}

/**
 * Spawns `command` and resolves with the child once `ready(child)` gives a truthy value (which
 * becomes child.ready). A child that ends first, or is not ready within `timeout` ms, is ended
 * and spawned again, `attempts` times in all; then this rejects with "timed out waiting for
 * <what>" and what the helper said. `ready` may throw while the helper is not up yet.
 */
export async function startWatched({ name, command, args = [], env, ready, what = name, timeout = 20000,
  attempts = 3, interval = 100, pipeStdout = false }) {
  const problems = [];
  for (let attempt = 1; attempt <= attempts; attempt += 1) {
    const child = track(spawn(command, args, { env, stdio: ['ignore', pipeStdout ? 'pipe' : 'ignore', 'pipe'] }), name);
    let spawnError = null;
    child.once('error', (e) => { spawnError = e; });
    // A command that cannot be run has no process; why comes with its error event.
    if (child.pid === undefined) {
      await new Promise((r) => setImmediate(r));
      throw new Error(`${name} could not be started: ${spawnError?.message ?? 'no process'}`);
    }
    const deadline = Date.now() + timeout;
    let last = null;
    let problem = null;
    while (!problem) {
      try {
        // A check that hangs (a server that accepts and never answers) counts as not ready.
        const value = await within(ready(child), Math.max(deadline - Date.now(), 0));
        if (value && !hasEnded(child)) {
          child.ready = value;
          if (attempt > 1) process.stderr.write(`[harness] ${name} came up at attempt ${attempt} of ${attempts}\n`);
          return child;
        }
      } catch (e) {
        last = e;
      }
      if (spawnError) throw new Error(`${name} could not be started: ${spawnError.message}`);
      if (hasEnded(child)) {
        problem = `${name} ended (${child.signalCode ?? `code ${child.exitCode}`}) before it was up`;
      } else if (Date.now() >= deadline) {
        problem = `${name} was not up after ${timeout} ms (still running)`;
      } else {
        await sleep(interval);
      }
    }
    await endChild(child);
    const said = child.output.stderr.trim().split('\n').slice(-3).join(' | ');
    problems.push(`${problem}${last instanceof Error ? `, last check: ${last.message}` : ''}${said ? `, it said: ${said}` : ''}`);
    if (attempt < attempts) {
      process.stderr.write(`[harness] ${problems.at(-1)}; starting it again (attempt ${attempt + 1} of ${attempts})\n`);
    }
  }
  throw new Error(`timed out waiting for ${what}: ${problems.join('; ')}`);
}
