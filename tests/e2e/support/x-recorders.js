// X clients that record what reaches them: a window that logs its button presses (xev), and a
// stand-in for the system's URL opener on PATH that logs what it was asked to open.

import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';

import { sleep, waitFor } from '../harness.js';

/** An xev window at the given geometry; presses() counts the button presses it received. */
export async function startClickRecorder(display, { x = 100, y = 80, width = 900, height = 600 } = {}) {
  let output = '';
  const child = spawn('xev', ['-geometry', `${width}x${height}+${x}+${y}`, '-name', 'click-recorder', '-event', 'button'],
    { env: display.env, stdio: ['ignore', 'pipe', 'ignore'] });
  child.stdout.on('data', (d) => { output += d; });
  await waitFor(() => display.x('xdotool', ['search', '--name', 'click-recorder']).trim(), { what: 'the recorder window' });
  await sleep(300);
  return {
    presses: () => (output.match(/ButtonPress event/g) || []).length,
    stop: () => child.kill('SIGTERM'),
  };
}

/** A folder with an `xdg-open` that appends its argument to a log; put it first on PATH. */
export function fakeOpener(home) {
  const bin = join(home.home, 'bin');
  mkdirSync(bin, { recursive: true });
  const log = join(home.home, 'opened.log');
  const script = join(bin, 'xdg-open');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  return {
    path: `${bin}:${process.env.PATH}`,
    opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
  };
}

/** Moves the pointer, lets the overlay's 50 ms watcher catch up, then clicks. */
export async function clickAt(display, x, y) {
  display.x('xdotool', ['mousemove', String(Math.round(x)), String(Math.round(y))]);
  await sleep(250);
  display.x('xdotool', ['click', '1']);
  await sleep(150);
}
