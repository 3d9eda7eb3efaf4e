// On a Wayland session (weston, with its X server Xwayland) the program runs as an X11 client,
// where the overlay stays above other windows: a crossing passes over the settings window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

import { freshHome, startProgram, artifactPath, sleep, waitFor, retakeUntil } from './harness.js';
import { SETTINGS_NAME } from './support/settings-window.js';
import { startWeston } from './support/weston.js';

const CONVOY = `(() => {
  const e = document.querySelector('#stage .clickable');
  if (!e) return null;
  const r = e.getBoundingClientRect();
  return { x: r.left, y: r.top, w: r.width, h: r.height };
})()`;

function intersect(a, b) {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const w = Math.min(a.x + a.w, b.x + b.w) - x;
  const h = Math.min(a.y + a.h, b.y + b.h) - y;
  return w > 0 && h > 0 ? { x: Math.round(x), y: Math.round(y), w: Math.floor(w), h: Math.floor(h) } : null;
}

/** How many pixels of `box` differ between two screenshots (beyond a small fuzz). */
function differingPixels(a, b, box) {
  const crop = `${box.w}x${box.h}+${box.x}+${box.y}`;
  const r = spawnSync('compare', ['-metric', 'AE', '-fuzz', '10%', `${a}[${crop}]`, `${b}[${crop}]`, 'null:'],
    { encoding: 'utf8' });
  const count = Number.parseFloat(r.stderr);
  if (!Number.isFinite(count)) throw new Error(`compare failed: ${r.stderr}`);
  return count;
}

test('under weston with Xwayland both windows are X11 windows and a crossing passes over the settings window',
  { timeout: 120_000 }, async (t) => {
    const display = await startWeston();
    // No calendar, so the settings window shows itself; a slow crossing stays over it a while.
    const home = freshHome({ settings: { settings: { calendars: [], speedFactor: 3 } } });
    let program;
    try {
      program = await startProgram({ display, home, env: display.waylandEnv });
      const main = await program.page('index.html');
      const overlay = await program.page('overlay.html');
      const settings = await waitFor(async () => {
        const ids = display.findWindows({ name: SETTINGS_NAME, onlyVisible: true });
        return ids.length === 1 && (await main.evaluate('document.visibilityState')) === 'visible' && ids[0];
      }, { timeout: 30000, what: `the settings window on Xwayland (${program.stderr.slice(-800)})` });
      const overlays = display.findWindows({ name: '^Orvandel Overlay$', onlyVisible: true });
      assert.equal(overlays.length, 1, 'the overlay is an X11 window');
      const o = display.geometry(overlays[0]);
      // At the screen's corner, whatever the compositor does with the windows it manages.
      assert.deepEqual([o.x, o.y, o.width, o.height], [0, 0, display.width, display.height]);
      assert.doesNotMatch(program.stderr, /may not stay above/, 'nothing said: the overlay stays on top');
      await waitFor(() => overlay.evaluate('document.documentElement.dataset.ready === "true"'), { what: 'overlay ready' });

      const g = display.geometry(settings);
      const window = { x: g.x, y: g.y, w: g.width, h: g.height };
      // The screen before the crossing, once the settings window is drawn: two shots in a row
      // alike over it.
      let previous = display.screenshot(artifactPath('weston-before-crossing-0.png'));
      let shots = 0;
      const before = await retakeUntil(() => {
        shots += 1;
        const shot = display.screenshot(artifactPath(`weston-before-crossing-${shots % 2}.png`));
        const alike = differingPixels(previous, shot, window) === 0;
        previous = shot;
        return { shot, alike };
      }, (s) => s.alike, { timeout: 15000, interval: 500 }).then((s) => s.shot);

      await overlay.evaluate(`window.__host.emitTo('overlay', 'demo-flight', { character: 'ufo' }).then(() => true)`);
      // Shot while the banner lies over the settings window (it moves: the part it covers both
      // just before and just after the shot), again while it does until the shot shows it: the
      // nested compositor may hand on a frame late.
      const seen = [];
      let over = null;
      let lastOver = null;
      const deadline = Date.now() + 60000;
      while (!over && Date.now() < deadline) {
        const first = await overlay.evaluate(CONVOY);
        if (!first) {
          await sleep(100);
          continue;
        }
        const shot = display.screenshot(artifactPath('weston-crossing.png'));
        const second = await overlay.evaluate(CONVOY);
        const box = second && intersect(intersect(first, second) ?? { x: 0, y: 0, w: 0, h: 0 }, window);
        const changed = box && box.w >= 60 && box.h >= 20 ? differingPixels(before, shot, box) : null;
        seen.push({ first, second, box, changed });
        if (changed !== null) {
          lastOver = { shot, box, changed };
          if (changed > (box.w * box.h) / 3) over = lastOver;
        }
        if (!over) await sleep(150);
        // Once the banner has left the window, what was last shot over it is judged.
        if (!over && lastOver && second && !intersect(first, window) && !intersect(second, window)) break;
      }
      over ??= lastOver;
      assert.ok(over, `the banner crossed the settings window: ${JSON.stringify(seen.slice(-5))}`);
      const { changed } = over;
      const area = over.box.w * over.box.h;
      t.diagnostic(`${changed} of ${area} pixels under the banner changed over the settings window`);
      assert.ok(changed > area / 3,
        `the banner shows over the settings window: ${changed} of ${area} pixels changed in ${JSON.stringify(over.box)}`);
      assert.equal(program.child.exitCode, null);
    } finally {
      await program?.stop();
      await display.stop();
      home.remove();
    }
  });

test('on Wayland alone the program starts as a Wayland client and says once that the overlay may not stay on top',
  { timeout: 120_000 }, async () => {
    const weston = await startWeston({ xwayland: false });
    const home = freshHome({ settings: { settings: { calendars: [] } } });
    let program;
    try {
      program = await startProgram({ display: weston, home, env: weston.waylandEnv });
      const main = await program.page('index.html');
      await waitFor(async () => (await main.evaluate('document.visibilityState')) === 'visible',
        { timeout: 30000, what: 'the settings page shown' });
      const saying = () => program.stderr.split('\n').filter((l) => /may not stay above other windows/.test(l));
      await waitFor(() => saying().length > 0, { what: 'the line that the overlay may not stay on top' });
      await sleep(500);
      weston.screenshot(artifactPath('wayland-alone.png'));
      const said = saying();
      assert.equal(said.length, 1, program.stderr);
      assert.equal(program.child.exitCode, null);
    } finally {
      await program?.stop();
      await weston.stop();
      home.remove();
    }
  });
