// The web engine as the program runs it: its own switches kept when the user adds some, and
// the drawing path it takes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { launch, freshHome, waitFor } from './harness.js';
import { oneCalendar } from './support/settings-window.js';
import { descendants } from '../../bench/process-tree.mjs';

/** The environment each process of the program was started with, but the program's own. */
function childEnvironments(root) {
  return descendants(root).filter((pid) => pid !== root).map((pid) => {
    try {
      return Object.fromEntries(readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean)
        .map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)]));
    } catch { return {}; }
  });
}

/**
 * The program's processes once the engine has settled its helpers: the same set over two
 * seconds of samples. The engine starts them one after another, later on a busy machine.
 */
async function settledDescendants(pid) {
  let last = null;
  let sameSince = Date.now();
  return waitFor(() => {
    const now = JSON.stringify(descendants(pid).sort((a, b) => a - b));
    if (now !== last) {
      last = now;
      sameSince = Date.now();
      return null;
    }
    return Date.now() - sameSince >= 2000 ? JSON.parse(now) : null;
  }, { timeout: 30000, interval: 250, what: "the engine's processes to settle" });
}

/** How many processes the program runs once both pages are up. */
async function processCount(env) {
  const run = await launch({ settings: oneCalendar, env });
  try {
    return (await settledDescendants(run.program.child.pid)).length;
  } finally {
    await run.stop();
  }
}

test('flags of the user\'s in QTWEBENGINE_CHROMIUM_FLAGS keep the program\'s own engine switches', async () => {
  const plain = await processCount({});
  // With the program's one-renderer switch lost, the second page gets a renderer of its own.
  const withFlags = await processCount({ QTWEBENGINE_CHROMIUM_FLAGS: '--enable-logging=stderr --v=0' });
  assert.equal(withFlags, plain);
});

test('a program opened later (the URL opener) gets the user\'s environment, not the start-up settings', async () => {
  // An xdg-open stand-in that writes down the two variables the program sets while it starts.
  const probe = freshHome();
  const bin = join(probe.home, 'bin');
  const log = join(probe.home, 'env.log');
  mkdirSync(bin);
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf 'flags=%s gl=%s\\n' "\${QTWEBENGINE_CHROMIUM_FLAGS-unset}" "\${QT_XCB_GL_INTEGRATION-unset}" >> '${log}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const run = await launch({ settings: oneCalendar,
    env: { PATH: `${bin}:${process.env.PATH}`, QTWEBENGINE_CHROMIUM_FLAGS: '--v=0' } });
  try {
    const overlay = await run.program.page('overlay.html');
    await overlay.evaluate(`window.__host.call('opener', 'open_url', { url: 'https://meet.google.com/abc-defg-hij' }).then(() => true)`);
    const logged = await waitFor(() => existsSync(log) && readFileSync(log, 'utf8'), { what: 'the opener' });
    assert.equal(logged, 'flags=--v=0 gl=unset\n');
  } finally {
    await run.stop();
    probe.remove();
  }
});

/** The OpenGL driver files (Mesa's drivers, LLVM) that a process has mapped. */
function openglDrivers(pid) {
  let maps = '';
  try { maps = readFileSync(`/proc/${pid}/maps`, 'utf8'); } catch { return []; }
  const files = maps.split('\n').map((line) => line.split(/\s+/)[5]).filter(Boolean);
  return [...new Set(files.filter((f) => /\/dri\/|libLLVM|libGLX_mesa|libgallium|xcb-glx-integration/.test(f)))];
}

test('where OpenGL is only emulated on the CPU (Xvfb), no process of the program loads the OpenGL driver', async () => {
  const run = await launch({ settings: oneCalendar });
  try {
    const overlay = await run.program.page('overlay.html');
    await waitFor(() => overlay.evaluate('document.readyState === "complete"'), { what: 'the overlay page' });
    const loaded = (await settledDescendants(run.program.child.pid)).map((pid) => [pid, openglDrivers(pid)]).filter(([, f]) => f.length);
    assert.deepEqual(loaded, []);
    // The switch that keeps OpenGL out is the program's own, not passed on to what it launches.
    for (const env of childEnvironments(run.program.child.pid)) assert.equal(env.QT_XCB_GL_INTEGRATION, undefined);
  } finally {
    await run.stop();
  }
});
