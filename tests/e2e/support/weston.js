// A Wayland session for the program: weston with its X server (Xwayland), nested in a virtual
// X display whose screen shows weston's output. What the user sees is shot from that outer
// display; the program's X11 windows live on Xwayland's display.

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { startDisplay, sleep, waitFor } from '../harness.js';

/**
 * Starts weston on a fresh virtual display. Resolves with a display object like startDisplay's
 * for Xwayland's display (`display`, `x`, `findWindows`, `geometry`), `screenshot` of what is
 * on screen, `waylandEnv` for the program, and stop().
 */
export async function startWeston({ width = 1280, height = 800, xwayland = true } = {}) {
  const outer = await startDisplay({ width, height, tray: false });
  const runtimeDir = mkdtempSync(join(tmpdir(), 'orvandel-weston-'));
  const socket = 'wayland-e2e';
  let log = '';
  const weston = spawn('weston', ['--backend=x11-backend.so', '--use-pixman', ...(xwayland ? ['--xwayland'] : []),
    `--socket=${socket}`, `--width=${width}`, `--height=${height}`, '--idle-time=0'],
  { env: { ...process.env, DISPLAY: outer.display, XDG_RUNTIME_DIR: runtimeDir }, stdio: ['ignore', 'pipe', 'pipe'] });
  weston.stdout.on('data', (d) => { log += d; });
  weston.stderr.on('data', (d) => { log += d; });
  const exited = new Promise((r) => weston.on('exit', r));
  const stopAll = async () => {
    weston.kill('SIGTERM');
    await Promise.race([exited, sleep(3000)]);
    await outer.stop();
    rmSync(runtimeDir, { recursive: true, force: true });
  };
  const waylandEnv = { XDG_SESSION_TYPE: 'wayland', WAYLAND_DISPLAY: join(runtimeDir, socket) };
  if (!xwayland) {
    // Wayland alone: no X server for the program to reach.
    try {
      await waitFor(() => existsSync(waylandEnv.WAYLAND_DISPLAY), { timeout: 20000, what: `weston (${log.slice(-500)})` });
    } catch (e) {
      await stopAll();
      throw e;
    }
    return {
      display: undefined,
      waylandEnv: { ...waylandEnv, DISPLAY: null },
      screenshot(path) {
        mkdirSync(dirname(path), { recursive: true });
        outer.x('import', ['-window', 'root', path]);
        return path;
      },
      stop: stopAll,
    };
  }
  let number;
  try {
    number = await waitFor(() => /xserver listening on display :(\d+)/.exec(log)?.[1],
      { timeout: 20000, what: `weston's X server (${log.slice(-500)})` });
  } catch (e) {
    await stopAll();
    throw e;
  }
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  const run = (command, args) => spawnSync(command, args, { env, encoding: 'utf8', timeout: 15000 });
  // Xwayland starts with its first client; wait until it answers.
  try {
    await waitFor(() => run('xdpyinfo', []).status === 0, { timeout: 20000, what: 'Xwayland to answer' });
  } catch (e) {
    await stopAll();
    throw e;
  }
  const helpers = [];
  return {
    display,
    env,
    width,
    height,
    /** For the program: a Wayland session whose X server is `display`. */
    waylandEnv,
    get log() { return log; },
    x(command, args) {
      const r = run(command, args);
      if (r.status !== 0) throw new Error(`${command} ${args.join(' ')} failed: ${r.stderr}`);
      return r.stdout;
    },
    /** What the user sees: weston's output on the outer display. */
    screenshot(path) {
      mkdirSync(dirname(path), { recursive: true });
      outer.x('import', ['-window', 'root', path]);
      return path;
    },
    findWindows({ name, classname, onlyVisible = false } = {}) {
      const args = ['search'];
      if (onlyVisible) args.push('--onlyvisible');
      if (name !== undefined) args.push('--name', name);
      if (classname !== undefined) args.push('--classname', classname);
      const r = run('xdotool', args);
      return r.status === 0 ? r.stdout.split('\n').filter(Boolean) : [];
    },
    /** The map state and size of an X11 window on Xwayland. */
    geometry(id) {
      const text = this.x('xwininfo', ['-id', String(id)]);
      const field = (label) => Number(new RegExp(`${label}:\\s*(-?\\d+)`).exec(text)[1]);
      return {
        x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'),
        width: field('Width'), height: field('Height'), viewable: /Map State:\s*IsViewable/.test(text),
      };
    },
    spawnClient(command, args = []) {
      const child = spawn(command, args, { env, stdio: 'ignore' });
      helpers.push(child);
      return child;
    },
    async stop() {
      for (const child of helpers) child.kill('SIGTERM');
      await stopAll();
    },
  };
}
