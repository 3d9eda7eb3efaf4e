// Page zoom by Ctrl + wheel and by the keyboard is off in both windows: their layouts are fixed.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { launch, sleep, waitFor } from './harness.js';
import { invoke } from './support/host-invoke.js';
import { SETTINGS_NAME } from './support/settings-window.js';

const ZOOM = '[window.devicePixelRatio, window.innerWidth, window.visualViewport.scale]';
// What reaches the page: a plain wheel proves the pointer is over it, a key that it has the focus.
const COUNT_INPUT = `window.__wheels = 0; window.__keys = 0;
  addEventListener('wheel', () => { __wheels += 1; }, true);
  addEventListener('keydown', () => { __keys += 1; }, true); true`;

async function ctrlWheel(display, button, times = 3) {
  display.x('xdotool', ['keydown', 'ctrl']);
  for (let i = 0; i < times; i += 1) display.x('xdotool', ['click', String(button)]);
  display.x('xdotool', ['keyup', 'ctrl']);
  await sleep(400);
}

/**
 * Turns the wheel down once at a time until `page` has heard one, then counts its wheels from
 * nought: the Ctrl + wheel that follows goes where a plain wheel just went.
 */
async function wheelReaches(display, page, what) {
  await waitFor(async () => {
    if ((await page.evaluate('__wheels')) > 0) return true;
    display.x('xdotool', ['click', '5']);
    await sleep(300);
    return (await page.evaluate('__wheels')) > 0;
  }, { timeout: 20000, interval: 0, what: `a wheel over ${what}` });
  await page.evaluate('__wheels = 0; true');
}

test('neither window zooms its page by Ctrl + wheel or by the keyboard', { timeout: 120_000 }, async () => {
  const run = await launch({ displayOptions: { windowManager: true }, settings: { settings: { calendars: [] } } });
  const { display, program } = run;
  try {
    const main = await program.page('index.html');
    const overlay = await program.page('overlay.html');
    const settings = await waitFor(async () => {
      const ids = display.findWindows({ name: SETTINGS_NAME, onlyVisible: true });
      return ids.length === 1 && display.activeWindow() === ids[0] && ids[0];
    }, { timeout: 30000, what: 'the settings window shown and focused' });
    await main.evaluate(COUNT_INPUT);
    await overlay.evaluate(COUNT_INPUT);
    const g = display.geometry(settings);

    // The settings window: keys while it has the focus, the wheel over it.
    const mainZoom = await main.evaluate(ZOOM);
    for (const keys of ['ctrl+plus', 'ctrl+equal', 'ctrl+shift+equal', 'ctrl+KP_Add', 'ctrl+minus', 'ctrl+KP_Subtract']) {
      // Judged once the keys have reached the page, and a little after, whatever the machine's load.
      const keysBefore = await main.evaluate('__keys');
      display.x('xdotool', ['key', keys]);
      await waitFor(async () => (await main.evaluate('__keys')) > keysBefore, { what: `${keys} at the settings page` });
      await sleep(250);
      assert.deepEqual(await main.evaluate(ZOOM), mainZoom, `settings page after ${keys}`);
    }
    display.x('xdotool', ['mousemove', String(g.x + g.width / 2), String(g.y + 120)]);
    await sleep(250);
    await wheelReaches(display, main, 'the settings page');
    await ctrlWheel(display, 4);
    await ctrlWheel(display, 5);
    assert.deepEqual(await main.evaluate(ZOOM), mainZoom, 'settings page after Ctrl + wheel');
    assert.ok(await main.evaluate('__keys') > 0, 'the keys reached the settings page');
    display.x('xdotool', ['click', '5']);
    await waitFor(async () => (await main.evaluate('__wheels')) > 0, { timeout: 15000, what: 'a wheel over the settings page' });

    // The overlay takes the wheel only over a click rectangle during a flight.
    const overlayZoom = await overlay.evaluate(ZOOM);
    assert.equal(await invoke(overlay, 'set_flight_active', { active: true }), null);
    const rect = { x: g.x + 40, y: g.y + 200, w: 300, h: 200 };
    assert.equal(await invoke(overlay, 'set_click_rects', { rects: [rect] }), null);
    display.x('xdotool', ['mousemove', String(rect.x + 150), String(rect.y + 100)]);
    await sleep(400);
    // The host lets the pointer's input in over the rectangle once its watcher has seen the pointer there.
    await wheelReaches(display, overlay, 'the overlay page');
    await ctrlWheel(display, 4);
    await ctrlWheel(display, 5, 1);
    assert.deepEqual(await overlay.evaluate(ZOOM), overlayZoom, 'overlay page after Ctrl + wheel');
    display.x('xdotool', ['click', '5']);
    await waitFor(async () => (await overlay.evaluate('__wheels')) > 0, { timeout: 15000, what: 'a wheel over the overlay page' });
    assert.equal(await invoke(overlay, 'set_flight_active', { active: false }), null);
  } finally {
    await run.stop();
  }
});
