// A panel's tray that comes up after the program, as at logon: trayer started on an existing
// display, with the same look as the harness's.

import { spawnSync } from 'node:child_process';

import { waitFor } from '../harness.js';

/** Starts trayer on `display` and resolves once it runs; display.stop() ends it. */
export async function startLateTray(display) {
  display.spawnClient('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '32',
    '--SetDockType', 'true', '--transparent', 'false', '--tint', '0x202020']);
  await waitFor(() => spawnSync('xdotool', ['search', '--class', '^trayer$'], { env: display.env, timeout: 5000 })
    .status === 0, { timeout: 20000, what: 'the late tray host' });
}
