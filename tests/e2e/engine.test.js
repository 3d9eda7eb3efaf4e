// The web engine as the program runs it: its own switches kept when the user adds some, and
// the drawing path it takes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { launch, sleep } from './harness.js';
import { descendants } from '../../bench/process-tree.mjs';

const oneCalendar = {
  settings: {
    calendars: [{ id: 'c1', name: 'Lavoro', icalUrl: 'https://127.0.0.1:1/x.ics', character: 'ufo', enabled: false }],
  },
};

/** How many processes the program runs once both pages are up. */
async function processCount(env) {
  const run = await launch({ settings: oneCalendar, env });
  try {
    await sleep(1500); // both pages have loaded; let the engine settle its helpers
    return descendants(run.program.child.pid).length;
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
    assert.equal(await overlay.evaluate('document.readyState'), 'complete');
    await sleep(1000);
    const loaded = descendants(run.program.child.pid).map((pid) => [pid, openglDrivers(pid)]).filter(([, f]) => f.length);
    assert.deepEqual(loaded, []);
  } finally {
    await run.stop();
  }
});
