// The overlay lets the mouse through everywhere except over the rectangles that its page
// reports during a flight. The settings window (an empty store shows it) lies under the
// overlay and records the clicks that pass.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { launch, sleep, waitFor } from './harness.js';
import { invoke } from './support/host-invoke.js';
import { SETTINGS_NAME } from './support/settings-window.js';

// Every mousedown that reaches a page, in screen coordinates.
const RECORD_DOWNS = `window.__downs = [];
  addEventListener('mousedown', (e) => __downs.push([e.screenX, e.screenY]), true); true`;
// On the overlay, clicks also stop here so that a scene's own click handler (which opens the
// meeting link) never runs.
const RECORD_AND_HOLD_CLICKS = `${RECORD_DOWNS}; window.__clicks = 0;
  addEventListener('click', (e) => { __clicks += 1; e.stopPropagation(); e.preventDefault(); }, true); true`;

async function start({ windowManager, scale, settings }) {
  const env = scale === 1 ? {} : { QT_SCALE_FACTOR: String(scale) };
  // Room for the settings window's usual size with its frame: on a smaller screen it is fitted to the screen.
  const displayOptions = { windowManager, width: Math.round(1280 * scale), height: Math.round(1024 * scale) };
  const run = await launch({ displayOptions, env, settings });
  try {
    const main = await run.program.page('index.html');
    const overlay = await run.program.page('overlay.html');
    await waitFor(async () => (await main.evaluate('document.visibilityState')) === 'visible'
      && run.display.findWindows({ name: SETTINGS_NAME, onlyVisible: true }).length === 1,
    { what: 'the settings page to show itself' });
    const settings = run.display.findWindows({ name: SETTINGS_NAME, onlyVisible: true })[0];
    const g = run.display.geometry(settings);
    assert.deepEqual([g.width, g.height], [520 * scale, 780 * scale], 'the settings window in physical pixels');
    const overlayId = run.display.findWindows({ name: '^Orvandel Overlay$' })[0];
    // Without a window manager, stacking follows the order of mapping: put the overlay on top,
    // as a window manager keeps it.
    if (!windowManager) run.display.x('xdotool', ['windowraise', overlayId]);
    await main.evaluate(RECORD_DOWNS);
    await overlay.evaluate(RECORD_AND_HOLD_CLICKS);
    await sleep(300);
    return { run, main, overlay, settings, overlayId };
  } catch (e) {
    await run.stop();
    throw e;
  }
}

/** Clicks at a physical point and tells which page the mousedown reached ('overlay', 'settings' or 'none'). */
async function clickAt(session, px, py) {
  const { run, main, overlay } = session;
  await run.display.click(px, py);
  const reached = await waitFor(async () => {
    const o = await overlay.evaluate('__downs.length');
    const m = await main.evaluate('__downs.length');
    return o + m > 0 ? { o, m } : null;
  }, { timeout: 10000, interval: 50, what: 'the click to arrive' }).catch(() => ({ o: 0, m: 0 }));
  await sleep(100); // a click that reached both would show here
  const o = await overlay.evaluate('__downs.splice(0).length');
  const m = await main.evaluate('__downs.splice(0).length');
  assert.ok(o + m <= 1, `one click reached ${o} + ${m} pages`);
  return reached.o + reached.m === 0 ? 'none' : (o ? 'overlay' : 'settings');
}

const setups = [
  { name: 'under a window manager', windowManager: true, scale: 1 },
  { name: 'under a window manager at 150 %', windowManager: true, scale: 1.5 },
  { name: 'without a window manager', windowManager: false, scale: 1 },
];

for (const setup of setups) {
  test(`clicks pass the overlay except over its click rectangles during a flight (${setup.name})`, async () => {
    const session = await start(setup);
    const { run, overlay, settings, overlayId } = session;
    const { display } = run;
    try {
      // Before any flight the whole overlay lets the mouse through.
      const g = display.geometry(settings);
      const top = Math.max(g.y, 0);
      const box = { x: g.x + 60, y: top + 150, w: 200, h: 120 }; // physical pixels, over the settings window
      const inside = [box.x + box.w / 2, box.y + box.h / 2];
      const outside = [box.x + box.w + 90, box.y + box.h / 2];
      assert.ok(outside[0] < g.x + g.width - 10, 'both points lie over the settings window');
      assert.equal(await clickAt(session, ...inside), 'settings');

      // Its page may hide and show its window (the grant allows it): still click-through after.
      assert.equal(await overlay.evaluate(`__host.call('window', 'hide')`), null);
      await waitFor(() => !display.geometry(overlayId).viewable, { what: 'the overlay hidden' });
      assert.equal(await overlay.evaluate(`__host.call('window', 'show')`), null);
      await waitFor(() => display.geometry(overlayId).viewable, { what: 'the overlay shown again' });
      if (!setup.windowManager) display.x('xdotool', ['windowraise', overlayId]);
      await sleep(300);
      assert.ok(display.netWmState(overlayId).includes('_NET_WM_STATE_SKIP_TASKBAR') || !setup.windowManager,
        'still out of the taskbar');
      assert.equal(await clickAt(session, ...inside), 'settings', 'a click passes the overlay shown again');

      // The flight start fits the overlay to the screen again.
      display.x('xdotool', ['windowmove', overlayId, '40', '30']);
      await waitFor(() => display.geometry(overlayId).x === 40, { what: 'the overlay moved away' });
      assert.equal(await invoke(overlay, 'set_flight_active', { active: true }), null);
      await waitFor(() => {
        const o = display.geometry(overlayId);
        return o.x === 0 && o.y === 0 && o.width === display.width && o.height === display.height;
      }, { what: 'the overlay over the whole screen' });

      const s = setup.scale;
      const rect = { x: box.x / s, y: box.y / s, w: box.w / s, h: box.h / s }; // CSS pixels of the overlay page
      assert.equal(await invoke(overlay, 'set_click_rects', { rects: [rect] }), null);
      assert.equal(await clickAt(session, ...inside), 'overlay', 'a click inside the rectangle stays on the overlay');
      if (setup.windowManager) assert.equal(display.activeWindow(), settings, 'the overlay does not take the focus');
      assert.equal(await clickAt(session, ...outside), 'settings', 'a click beside it passes');
      assert.equal(await clickAt(session, box.x + 3, box.y + 3), 'overlay', 'near the corner, inside');
      assert.equal(await clickAt(session, box.x - 6, box.y + 3), 'settings', 'just left of the rectangle');

      // An empty list lets everything through; the array form brings the rectangle back.
      assert.equal(await invoke(overlay, 'set_click_rects', { rects: [] }), null);
      assert.equal(await clickAt(session, ...inside), 'settings');
      assert.equal(await invoke(overlay, 'set_click_rects', { rects: [[rect.x, rect.y, rect.w, rect.h]] }), null);
      assert.equal(await clickAt(session, ...inside), 'overlay');

      // The flight ends with the cursor over the rectangle: every click passes at once.
      assert.equal(await invoke(overlay, 'set_flight_active', { active: false }), null);
      await sleep(150);
      display.x('xdotool', ['click', '1']);
      await sleep(300);
      assert.deepEqual([await overlay.evaluate('__downs.splice(0).length'), await session.main.evaluate('__downs.splice(0).length')],
        [0, 1], 'the click right after the flight passes');
      for (const point of [inside, outside]) assert.equal(await clickAt(session, ...point), 'settings');

      // Rectangles without a flight change nothing.
      assert.equal(await invoke(overlay, 'set_click_rects', { rects: [rect] }), null);
      assert.equal(await clickAt(session, ...inside), 'settings');
      assert.equal(run.program.child.exitCode, null);
    } finally {
      await run.stop();
    }
  });
}

test('during a demo flight the banner takes the click and the rest of the screen lets it through', async () => {
  // No calendar, so the settings window shows itself; a slow crossing (three times the normal
  // time) leaves the banner under a still cursor for a few seconds even on a busy machine.
  const session = await start({ windowManager: true, scale: 1, settings: { settings: { calendars: [], speedFactor: 3 } } });
  const { run, main, overlay, settings } = session;
  const { display } = run;
  try {
    const g = display.geometry(settings);
    // The user starts the demo from the settings page's own button, through the idle overlay.
    const button = await main.evaluate(`(() => {
      const r = document.getElementById('test-flight').getBoundingClientRect();
      return [r.x + r.width / 2, r.y + r.height / 2];
    })()`);
    await display.click(g.x + button[0], g.y + button[1]);
    await waitFor(async () => (await main.evaluate('__downs.splice(0).length')) === 1, { what: 'the button click' });

    const convoy = `(() => {
      const e = document.querySelector('#stage .clickable');
      if (!e) return null;
      const r = e.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    })()`;
    await waitFor(() => overlay.evaluate(convoy), { what: 'the banner on the overlay' });
    // The banner moves: put the cursor on its middle, give the page's report and the watcher
    // their time, and click once the banner still lies well around the cursor.
    let clicked = false;
    const tries = [];
    // The convoy enters from beyond the left edge: wait (up to 20 s) for its middle to be on
    // screen, then try up to 20 times.
    const deadline = Date.now() + 20000;
    while (tries.length < 20 && !clicked && Date.now() < deadline) {
      const r = await overlay.evaluate(convoy);
      if (!r) break;
      const at = [Math.round(r.x + r.w / 2), Math.round(r.y + r.h / 2)];
      if (at[0] < 20 || at[0] > display.width - 20) {
        await sleep(100);
        continue;
      }
      display.x('xdotool', ['mousemove', String(at[0]), String(at[1])]);
      await sleep(300);
      const now = await overlay.evaluate(convoy);
      tries.push({ at, before: r, now });
      if (!now || !(now.x + 60 <= at[0] && at[0] <= now.x + now.w - 60 && now.y + 8 <= at[1] && at[1] <= now.y + now.h - 8)) {
        continue;
      }
      display.x('xdotool', ['click', '1']);
      clicked = true;
    }
    assert.ok(clicked, `the banner stayed under the cursor long enough for a click: ${JSON.stringify(tries)}`);
    await waitFor(async () => (await overlay.evaluate('__downs.length')) === 1, { timeout: 10000, what: 'the banner click' });
    assert.equal(await overlay.evaluate('__clicks'), 1);
    assert.equal(await main.evaluate('__downs.length'), 0);
    assert.equal(display.activeWindow(), settings, 'the overlay does not take the focus');
    await overlay.evaluate('__downs.splice(0); true');

    // Meanwhile a click far from the banner reaches the settings window.
    assert.equal(await clickAt(session, g.x + g.width / 2, g.y + 420), 'settings');

    // When the flight is over, the banner's path lets clicks through again.
    await waitFor(async () => (await overlay.evaluate(convoy)) === null, { timeout: 45000, what: 'the end of the flight' });
    await sleep(200);
    assert.equal(await clickAt(session, g.x + g.width / 2, g.y + 150), 'settings');
  } finally {
    await run.stop();
  }
});
