// A Wayland session for the program: weston with its X server (Xwayland), nested in a virtual
// X display whose screen shows weston's output. What the user sees is shot from that outer
// display; the program's X11 windows live on Xwayland's display.

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { startDisplay, windowQueries } from '../harness.js';
import { endChild, startWatched } from './watched-start.js';

/**
 * Starts weston on a fresh virtual display. Resolves with a display object like startDisplay's
 * for Xwayland's display (`display`, `x`, `findWindows`, `geometry`), `screenshot` of what is
 * on screen, `waylandEnv` for the program, and stop().
 */
export async function startWeston({ width = 1280, height = 800, xwayland = true } = {}) {
  const outer = await startDisplay({ width, height, tray: false });
  const runtimeDir = mkdtempSync(join(tmpdir(), 'orvandel-weston-'));
  const socket = 'wayland-e2e';
  const waylandEnv = { XDG_SESSION_TYPE: 'wayland', WAYLAND_DISPLAY: join(runtimeDir, socket) };
  const said = (child) => child.output.stdout + child.output.stderr;
  let weston;
  try {
    // Up once its socket is there and, with Xwayland, once its X server answers (Xwayland
    // starts with its first client); started again if it ends or hangs first.
    weston = await startWatched({
      name: 'weston',
      command: 'weston',
      args: ['--backend=x11-backend.so', '--use-pixman', ...(xwayland ? ['--xwayland'] : []),
        `--socket=${socket}`, `--width=${width}`, `--height=${height}`, '--idle-time=0'],
      env: { ...process.env, DISPLAY: outer.display, XDG_RUNTIME_DIR: runtimeDir },
      pipeStdout: true,
      what: xwayland ? "weston's X server" : 'weston',
      timeout: 30000,
      ready: async (child) => {
        if (!existsSync(waylandEnv.WAYLAND_DISPLAY)) return null;
        if (!xwayland) return true;
        const number = /xserver listening on display :(\d+)/.exec(said(child))?.[1];
        if (number === undefined) return null;
        const answered = spawnSync('xdpyinfo', [], { env: { ...process.env, DISPLAY: `:${number}` }, timeout: 15000 });
        return answered.status === 0 ? number : null;
      },
    });
  } catch (e) {
    await outer.stop();
    rmSync(runtimeDir, { recursive: true, force: true });
    throw e;
  }
  const stopAll = async () => {
    await endChild(weston, 3000);
    await outer.stop();
    rmSync(runtimeDir, { recursive: true, force: true });
  };
  if (!xwayland) {
    // Wayland alone: no X server for the program to reach.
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
  const number = weston.ready;
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  const run = (command, args) => spawnSync(command, args, { env, encoding: 'utf8', timeout: 15000 });
  const helpers = [];
  return {
    display,
    env,
    width,
    height,
    /** For the program: a Wayland session whose X server is `display`. */
    waylandEnv,
    get log() { return said(weston); },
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
    ...windowQueries(env),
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
