// A tray program that waits costs nothing: no frame clock behind the hidden settings window,
// no audio running once the sounds of a flight are over.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';

import { launch, sleep, waitFor } from './harness.js';
import { chooseTrayItem } from './support/tray-menu.js';
import { descendants } from '../../bench/process-tree.mjs';
import { recordFlights } from './support/flight-recorder.js';

/** Context switches so far of the program's threads whose name matches `name`. */
function switches(root, name = /./) {
  let n = 0;
  for (const pid of descendants(root)) {
    let tasks = [];
    try { tasks = readdirSync(`/proc/${pid}/task`); } catch { continue; }
    for (const tid of tasks) {
      try {
        const text = readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8');
        if (!name.test(/^Name:\s+(.*)$/m.exec(text)[1])) continue;
        n += Number(/^voluntary_ctxt_switches:\s+(\d+)/m.exec(text)[1]);
        n += Number(/^nonvoluntary_ctxt_switches:\s+(\d+)/m.exec(text)[1]);
      } catch { /* gone */ }
    }
  }
  return n;
}

async function wakeupsPerSecond(root, name, seconds = 3) {
  const before = switches(root, name);
  await sleep(seconds * 1000);
  return (switches(root, name) - before) / seconds;
}

const settings = (calendar) => ({
  settings: {
    calendars: [{ id: 'c1', name: 'Lavoro', icalUrl: 'https://127.0.0.1:1/x.ics', character: 'ufo', ...calendar }],
    soundEnabled: true, escalationEnabled: true, speedFactor: 1,
  },
});

test('the hidden settings page runs no frame clock, at start and after being shown and closed, and keeps running',
  async () => {
    const run = await launch({ displayOptions: { windowManager: true, tray: true }, settings: settings({ enabled: false }) });
    try {
      const main = await run.program.page('index.html');
      const pid = run.program.child.pid;
      const frameClock = /^VizCompositorTh/;
      await sleep(2000);
      assert.equal(await main.evaluate('document.visibilityState'), 'hidden');
      // Ticking at 60 Hz it would switch about 60 times a second.
      const atStart = await wakeupsPerSecond(pid, frameClock);
      assert.ok(atStart < 10, `compositor thread of the hidden page: ${atStart} wake-ups/s`);
      assert.equal(await main.evaluate('new Promise((done) => setTimeout(() => done("ran"), 200))'), 'ran');

      for (let round = 1; round <= 2; round++) {
        await chooseTrayItem(run.display, 'settings');
        await waitFor(async () => (await main.evaluate('document.visibilityState')) === 'visible', { what: 'shown' });
        await sleep(1000);
        run.display.x('xdotool', ['key', 'alt+F4']);
        await waitFor(async () => (await main.evaluate('document.visibilityState')) === 'hidden', { what: 'hidden' });
        await sleep(1000);
        const afterClose = await wakeupsPerSecond(pid, frameClock);
        assert.ok(afterClose < 10, `round ${round}, closed again: ${afterClose} wake-ups/s`);
      }
      assert.equal(await main.evaluate('new Promise((done) => setTimeout(() => done("ran"), 200))'), 'ran');
    } finally {
      await run.stop();
    }
  });

test('a few seconds after the sounds of a demo flight are over, the program sleeps again, with no process more', async () => {
  const run = await launch({ settings: settings({ enabled: true, icalUrl: 'https://127.0.0.1:1/x.ics' }) });
  try {
    const overlay = await run.program.page('overlay.html');
    await waitFor(() => overlay.evaluate('document.documentElement.dataset.ready === "true"'), { what: 'the overlay' });
    await overlay.evaluate(recordFlights);
    const processesBefore = descendants(run.program.child.pid).length;
    // The page hears demo requests once its first refresh is over, which a loaded machine can
    // delay past "ready": the request is sent again until the flight starts.
    let lastDemo = 0;
    await waitFor(async () => {
      if (await overlay.evaluate('window.__flying === true')) return true;
      if (Date.now() - lastDemo >= 3000) {
        lastDemo = Date.now();
        await overlay.evaluate(`window.__host.emitTo('overlay', 'demo-flight', { character: 'ufo' }).then(() => true)`);
      }
      return null;
    }, { interval: 20, what: 'the flight' });
    await waitFor(() => overlay.evaluate('window.__flying === false'), { timeout: 60000, what: 'the end' });
    // The sweep ended well before the flight did; the context is suspended 3 s after it.
    await sleep(4000);
    const whole = await wakeupsPerSecond(run.program.child.pid, /./);
    // A running audio output wakes the tree hundreds of times a second.
    assert.ok(whole < 60, `whole program after the flight: ${whole} wake-ups/s`);
    // The engine's audio runs in the program: as a process of its own it would stay for good.
    assert.equal(descendants(run.program.child.pid).length, processesBefore);
  } finally {
    await run.stop();
  }
});
