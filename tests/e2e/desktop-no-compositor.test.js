// On an X11 desktop without a compositing manager (openbox alone, a white root) the overlay
// hides nothing but the scene's own parts: between flights the screen shows the root, during a
// crossing only the character and its banner show, in the final scene only the character, its
// beam and the card, with no dim. A compositing manager that starts or stops while the program
// runs is followed at once: with one, the crossing is drawn see-through as it always was.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { launch, waitFor, artifactPath, freshHome, retakeUntil } from './harness.js';
import { startFeedServer, feed } from './support/feed-server.js';
import { fakeOpener } from './support/x-recorders.js';
import { nextRectReport, recordFlights } from './support/flight-recorder.js';
import { readPixels, share, isWhite, isBlack, isGrey } from './support/screen-pixels.js';
import { waitUntilAtRest } from './support/at-rest.js';

const WIDTH = 1280;
const HEIGHT = 800;
// The tray at the top right, whatever it shows.
const TRAY = { x: WIDTH - 320, y: 0, w: 320, h: 40 };
// Around the scene's parts: the host's padding and how far a part moves while it is shot.
const MARGIN = 90;

let run;
let overlay;
let server;
const openerHome = freshHome();

// Each event the overlay page listens to, once the host has taken the listener.
const RECORD_LISTENERS = `(() => {
  const host = window.__host;
  window.__listening = [];
  window.__host = { ...host, listen: (event, handler) => host.listen(event, handler).then((unlisten) => {
    window.__listening.push(event);
    return unlisten;
  }) };
  return true;
})()`;

before(async () => {
  // The first answer waits until the test watches the page's listeners: the page listens for
  // demo requests once its first refresh is done.
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  server = await startFeedServer({ '/empty.ics': (req, res) => released.then(() => {
    res.writeHead(200, { 'Content-Type': 'text/calendar; charset=utf-8' });
    res.end(feed([]));
  }) });
  run = await launch({
    displayOptions: { width: WIDTH, height: HEIGHT, windowManager: true, tray: true, whiteRoot: true },
    settings: { settings: {
      calendars: [{ id: 'c', name: 'Lavoro', icalUrl: server.url('/empty.ics'), character: 'ufo', enabled: true }],
      // Slow crossings: a part moves little while the screen is shot.
      speedFactor: 2.5, soundEnabled: false,
    } },
    env: { PATH: fakeOpener(openerHome).path },
  });
  overlay = await run.program.page('overlay.html');
  await overlay.evaluate(RECORD_LISTENERS);
  release();
  await waitFor(() => overlay.evaluate(`window.__listening.includes('demo-flight')`),
    { timeout: 60000, what: 'the overlay page listening for demo requests after its first refresh' });
  await overlay.evaluate(recordFlights);
});
after(async () => {
  await run?.stop();
  await server?.close();
  openerHome.remove();
});

const flightsEnded = () => overlay.evaluate('window.__flights.filter((a) => a === false).length');
const demo = () => overlay.evaluate(`window.__host.emitTo('overlay', 'demo-flight', { character: 'ufo' }).then(() => true)`);

// The box around every part of the scene on the stage and the banner's own, CSS pixels (the
// overlay covers the screen at scale 1), or null while nothing is there.
const SCENE_BOXES = `(() => {
  const parts = [...document.querySelectorAll('#stage *')];
  const boxes = parts.map((el) => el.getBoundingClientRect()).filter((r) => r.width > 0 && r.height > 0);
  if (!boxes.length) return null;
  const around = (list) => {
    const x = Math.min(...list.map((r) => r.left)); const y = Math.min(...list.map((r) => r.top));
    return { x, y, w: Math.max(...list.map((r) => r.right)) - x, h: Math.max(...list.map((r) => r.bottom)) - y };
  };
  const one = (selector) => { const el = document.querySelector(selector); return el ? around([el.getBoundingClientRect()]) : null; };
  return { scene: around(boxes), banner: one('#stage .banner'), card: one('#stage .abduct-card'),
    ufo: one('#stage .ufo'), dimOn: document.getElementById('dim').classList.contains('on'),
    dimShown: getComputedStyle(document.getElementById('dim')).display !== 'none' };
})()`;

const union = (a, b) => {
  const x = Math.min(a.x, b.x); const y = Math.min(a.y, b.y);
  return { x, y, w: Math.max(a.x + a.w, b.x + b.w) - x, h: Math.max(a.y + a.h, b.y + b.h) - y };
};
const grown = (r, m) => ({ x: r.x - m, y: r.y - m, w: r.w + 2 * m, h: r.h + 2 * m });
const overlap = (a, b) => {
  const x = Math.max(a.x, b.x); const y = Math.max(a.y, b.y);
  const w = Math.min(a.x + a.w, b.x + b.w) - x; const h = Math.min(a.y + a.h, b.y + b.h) - y;
  return w > 0 && h > 0 ? { x, y, w, h } : null;
};
const whole = { x: 0, y: 0, w: WIDTH, h: HEIGHT };
const percent = (v) => `${(100 * v).toFixed(2)} %`;

/**
 * Shoots the root window; returns the picture and where the scene was just before and after.
 * On a busy machine a shot can take long enough for the banner to move past where it was, or
 * show a frame the screen has not caught up with yet: it is then shot again, until `shows`
 * (the test's own check, true when it passes) holds or `timeout` ms have passed.
 */
async function shootScene(name, part = 'banner', shows = () => true, { timeout = 10000 } = {}) {
  const passes = (shot) => { try { shows(shot); return true; } catch { return false; } };
  let attempt = 0;
  return retakeUntil(async () => {
    attempt++;
    const before = await overlay.evaluate(SCENE_BOXES);
    const file = run.display.screenshot(artifactPath(name));
    const after = await overlay.evaluate(SCENE_BOXES);
    const still = Boolean(before?.[part] && after?.[part] && overlap(before[part], after[part]));
    return { file, picture: readPixels(file), before, after, still, attempt };
  }, (shot) => shot.still && passes(shot), { timeout, interval: 50 });
}

/** Waits for a demo crossing's banner to lie wholly on the screen, well away from the tray. */
async function bannerOnScreen() {
  return waitFor(async () => {
    const boxes = await overlay.evaluate(SCENE_BOXES);
    const b = boxes?.banner;
    return b && b.x >= 40 && b.x + b.w <= WIDTH - 360 ? boxes : null;
  }, { timeout: 30000, interval: 50, what: 'the banner on the screen' });
}

// The root as the desktop shows it: Xvfb's white one; xcompmgr paints a grey of its own.
const WHITE_ROOT = { name: 'white', test: isWhite };
const COMPOSITED_ROOT = { name: 'xcompmgr grey', test: isGrey(128) };

/** The share of the screen away from the tray that shows `root`, shot again until the screen has caught up. */
async function idleShowsTheRoot(name, root = WHITE_ROOT) {
  const { file, shown } = await retakeUntil(() => {
    const shot = run.display.screenshot(artifactPath(name));
    return { file: shot, shown: share(readPixels(shot), whole, root.test, [TRAY]) };
  }, (s) => s.shown >= 0.999, { timeout: 15000 });
  assert.ok(shown >= 0.999, `the idle screen away from the tray is the ${root.name} root: ${percent(shown)} (${file})`);
}

/**
 * Checks one shot of a crossing: away from the scene the root shows, a corner far from it
 * included; the banner is drawn. Answers the share of black pixels inside the scene's box.
 */
function checkCrossing({ file, picture, before, after }, root = WHITE_ROOT) {
  assert.ok(before?.banner && after?.banner, 'the crossing was on while it was shot');
  const scene = union(before.scene, after.scene);
  const corner = { x: 0, y: HEIGHT - 200, w: 200, h: 200 };
  const cornerShown = share(picture, corner, root.test);
  assert.ok(cornerShown >= 0.999, `the bottom-left corner shows the ${root.name} root: ${percent(cornerShown)} (${file})`);
  const away = share(picture, whole, root.test, [TRAY, grown(scene, MARGIN)]);
  assert.ok(away >= 0.995, `away from the scene the ${root.name} root shows: ${percent(away)} (${file})`);
  // The banner's own box, where it stood through the shot.
  const banner = overlap(before.banner, after.banner);
  assert.ok(banner, 'the banner stood still enough to be measured');
  const drawn = 1 - share(picture, banner, root.test);
  assert.ok(drawn >= 0.5, `the banner is drawn: ${percent(drawn)} of its box not white (${file})`);
  return share(picture, scene, isBlack);
}

test('(a) between flights the screen shows the root: the overlay hides nothing', async () => {
  await idleShowsTheRoot('no-compositor-idle.png');
});

test('(b) during a crossing only the scene is drawn; a corner far from it shows the root', { timeout: 90000 }, async () => {
  const ended = await flightsEnded();
  await demo();
  await bannerOnScreen();
  const shot = await shootScene('no-compositor-crossing.png', 'banner', (s) => checkCrossing(s));
  const black = checkCrossing(shot);
  console.log(`without a compositor: ${percent(black)} of the scene's box is black (${shot.file})`);
  await waitFor(async () => (await flightsEnded()) === ended + 1, { timeout: 45000, what: 'the crossing to end' });
  await idleShowsTheRoot('no-compositor-after-crossing.png');
});

test('(c) once xcompmgr starts, the crossing is drawn see-through as with a compositor from the start',
  { timeout: 90000 }, async () => {
    await idleShowsTheRoot('no-compositor-before-xcompmgr.png');
    // Up once it owns the compositing manager's selection, as the toolkit judges it.
    const compositor = await run.display.startHelper('compositor');
    assert.equal(compositor.exitCode, null, 'xcompmgr runs');
    await idleShowsTheRoot('xcompmgr-idle.png', COMPOSITED_ROOT);

    const ended = await flightsEnded();
    await demo();
    await bannerOnScreen();
    // Without a compositor the clear pixels between the saucer, its rope and the banner are
    // black; see-through they show the root.
    const seeThrough = (s) => assert.ok(checkCrossing(s, COMPOSITED_ROOT) <= 0.01);
    const shot = await shootScene('xcompmgr-crossing.png', 'banner', seeThrough);
    const black = checkCrossing(shot, COMPOSITED_ROOT);
    assert.ok(black <= 0.01, `the scene's box is see-through: ${percent(black)} black (${shot.file})`);
    await waitFor(async () => (await flightsEnded()) === ended + 1, { timeout: 45000, what: 'the crossing to end' });

    // And when it stops, the overlay again hides nothing.
    await run.display.stopHelper(compositor);
    await idleShowsTheRoot('xcompmgr-stopped-idle.png');
  });

test('without a compositor the final scene shows the saucer and the card, no dim, and its button takes the click',
  { timeout: 60000 }, async () => {
    // Demos rotate a flyby, a hover and the final scene: this is the session's third.
    assert.equal(await overlay.evaluate('window.__flights.filter((a) => a === true).length % 3'), 2,
      'two demos flew before this one');
    const ended = await flightsEnded();
    await demo();
    const boxes = await waitFor(async () => {
      const b = await overlay.evaluate(SCENE_BOXES);
      return b?.card && b.dimOn ? b : null;
    }, { timeout: 30000, what: 'the final card' });
    assert.equal(boxes.dimShown, false, 'the dim layer is left out');
    await waitUntilAtRest(overlay, '#stage .abduct-card', { what: 'the final card (its fade-in done)' });
    const corners = [{ x: 0, y: HEIGHT - 150, w: 150, h: 150 }, { x: WIDTH - 150, y: HEIGHT - 150, w: 150, h: 150 },
      { x: 0, y: 0, w: 150, h: 150 }];
    const checkFinal = (s) => {
      const drawn = 1 - share(s.picture, overlap(s.before.card, s.after.card), isWhite);
      assert.ok(drawn >= 0.8, `the card is drawn: ${percent(drawn)} of its box not white (${s.file})`);
      for (const corner of corners) {
        const white = share(s.picture, corner, isWhite);
        assert.ok(white >= 0.999, `corner ${JSON.stringify(corner)} shows the root: ${percent(white)} (${s.file})`);
      }
    };
    checkFinal(await shootScene('no-compositor-final-card.png', 'card', checkFinal));
    // The dismiss button is inside what shows, and a real click on it ends the scene; the click
    // comes once the page has reported where its card rests.
    await nextRectReport(overlay);
    const dismiss = await overlay.evaluate(`(() => { const r = document.querySelector('#stage .abduct-card .dismiss').getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
    await run.display.click(dismiss.x, dismiss.y);
    await waitFor(async () => (await flightsEnded()) === ended + 1, { timeout: 20000, what: 'the card dismissed' });
    await idleShowsTheRoot('no-compositor-after-final.png');
  });
