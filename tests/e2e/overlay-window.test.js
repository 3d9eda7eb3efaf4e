// The overlay window under a window manager that could take it off the screen: it stays on
// every desktop, and comes back at once when minimized or unmapped, without the focus.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { launch, artifactPath, sleep, waitFor } from './harness.js';
import { oneCalendar } from './support/settings-window.js';

// Each set_flight_active of the overlay page, with the page's clock.
const RECORD_FLIGHTS = `(() => {
  const host = window.__host;
  window.__flights = [];
  window.__host = { ...host, invoke: (command, args) => {
    if (command === 'set_flight_active') window.__flights.push([args.active, performance.now()]);
    return host.invoke(command, args);
  } };
  return true;
})()`;

const demo = (overlay) => overlay.evaluate(
  `window.__host.emitTo('overlay', 'demo-flight', { character: 'ufo' }).then(() => true)`);

/** Runs one demo crossing, calling `during` once it is on screen; resolves with its length in ms. */
async function crossing(overlay, during = async () => {}) {
  await overlay.evaluate('window.__flights.splice(0); true');
  await demo(overlay);
  await waitFor(async () => (await overlay.evaluate('window.__flights')).length >= 1, { what: 'the flight to start' });
  await during();
  const flights = await waitFor(async () => {
    const list = await overlay.evaluate('window.__flights');
    return list.length >= 2 ? list : null;
  }, { timeout: 60000, what: 'the flight to end' });
  assert.deepEqual(flights.map(([active]) => active), [true, false]);
  return flights[1][1] - flights[0][1];
}

test('the overlay stays on every desktop and comes back at once when minimized or unmapped, unfocused',
  { timeout: 180_000 }, async (t) => {
    const run = await launch({ displayOptions: { windowManager: true, compositor: true }, settings: oneCalendar });
    const { display, program } = run;
    try {
      const overlay = await program.page('overlay.html');
      await waitFor(() => overlay.evaluate('document.documentElement.dataset.ready === "true"'), { what: 'overlay ready' });
      await overlay.evaluate(RECORD_FLIGHTS);
      const [id] = display.findWindows({ name: '^Orvandel Overlay$' });
      const shown = () => display.geometry(id).viewable && !display.netWmState(id).includes('_NET_WM_STATE_HIDDEN');

      // Another window has the focus, and keeps it through all of this.
      display.spawnClient('xmessage', ['-center', 'altra finestra']);
      const other = await waitFor(() => display.findWindows({ name: '^xmessage$', onlyVisible: true })[0],
        { timeout: 30000, what: 'the other window' });
      display.x('xdotool', ['windowactivate', '--sync', other]);
      await waitFor(() => display.activeWindow() === other, { what: 'the other window focused' });

      assert.match(display.x('xprop', ['-id', id, '_NET_WM_DESKTOP']), /= 4294967295$/m, 'on every desktop');
      // (openbox keeps "all desktops" in _NET_WM_DESKTOP alone and offers no sticky state.)
      const desktops = Number(/= (\d+)/.exec(display.x('xprop', ['-root', '_NET_NUMBER_OF_DESKTOPS']))[1]);
      assert.ok(desktops > 1, `${desktops} desktops`);
      display.x('wmctrl', ['-s', '1']);
      await waitFor(() => /= 1$/m.test(display.x('xprop', ['-root', '_NET_CURRENT_DESKTOP'])), { what: 'desktop 2' });
      await sleep(500);
      assert.ok(shown(), 'still shown on the second desktop');
      display.x('wmctrl', ['-s', '0']);
      await waitFor(() => /= 0$/m.test(display.x('xprop', ['-root', '_NET_CURRENT_DESKTOP'])), { what: 'desktop 1' });

      const usual = await crossing(overlay);
      // The demo's next flight would hover: a new page starts again with a plain crossing.
      await overlay.evaluate('window.__oldPage = true; location.reload(); true');
      await waitFor(() => overlay.evaluate('!window.__oldPage && document.documentElement.dataset.ready === "true"'),
        { what: 'the overlay page loaded again' });
      await overlay.evaluate(RECORD_FLIGHTS);
      let back;
      const minimized = await crossing(overlay, async () => {
        await sleep(1500);
        display.x('xdotool', ['windowminimize', id]);
        const at = Date.now();
        await waitFor(() => display.netWmState(id).includes('_NET_WM_STATE_HIDDEN') || !display.geometry(id).viewable
          || Date.now() - at > 200, { timeout: 2000, interval: 10, what: 'the minimize' }).catch(() => {});
        // Waited for longer than it may take, so that a late return fails with its figure below.
        await waitFor(() => shown(), { timeout: 10000, interval: 20, what: 'the overlay shown again' });
        back = Date.now() - at;
        await sleep(300);
        display.screenshot(artifactPath('overlay-back-after-minimize.png'));
      });
      t.diagnostic(`shown again ${back} ms after the minimize; crossing ${Math.round(minimized)} ms, usually ${Math.round(usual)} ms`);
      assert.ok(back < 1000, `shown again ${back} ms after the minimize`);
      assert.ok(Math.abs(minimized - usual) < 1500, `the crossing ends on time: ${minimized} ms against ${usual} ms`);
      assert.equal(display.activeWindow(), other, 'the focus stays where it was');

      // Unmapped by another client: back too, still out of the taskbar, on top and on every desktop.
      display.x('xdotool', ['windowunmap', id]);
      await sleep(100);
      await waitFor(() => shown(), { timeout: 3000, interval: 20, what: 'the overlay mapped again' });
      await sleep(300);
      const state = display.netWmState(id);
      assert.match(display.x('xprop', ['-id', id, '_NET_WM_DESKTOP']), /= 4294967295$/m, 'on every desktop');
      for (const atom of ['_NET_WM_STATE_SKIP_TASKBAR', '_NET_WM_STATE_ABOVE']) {
        assert.ok(state.includes(atom), `${atom} in ${state}`);
      }
      assert.equal(display.activeWindow(), other, 'the focus stays where it was');
      const g = display.geometry(id);
      assert.deepEqual([g.x, g.y, g.width, g.height], [0, 0, display.width, display.height]);
      assert.equal(program.child.exitCode, null);
    } finally {
      await run.stop();
    }
  });
