// The engine's renderer process ends under the running program (killed as the out-of-memory
// killer would): the pages come back by themselves, the overlay click-through with its
// scheduler running, the settings window as the user left it, and a renderer that keeps dying
// is retried ever more slowly.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

import { launch, artifactPath, sleep, waitFor } from './harness.js';
import { startFeedServer, feed } from './support/feed-server.js';
import { killRenderer } from './support/renderer-process.js';
import { invoke } from './support/host-invoke.js';
import { SETTINGS_NAME } from './support/settings-window.js';
import { chooseTrayItem } from './support/tray-menu.js';
import { startClickRecorder, clickAt } from './support/x-recorders.js';

const LOST_LINE = /^window (main|overlay): renderer process ended \(killed, exit code 9\); loading its page again in (\d+(?:\.\d+)?) s$/gm;
const OVERLAY_BACK = `document.documentElement.dataset.ready === 'true' && typeof window.__host === 'object'
  && window.__hostPageRecovered === true`;

/** The lines the program wrote about lost pages: [{ label, delay (s) }]. */
function lostLines(program) {
  return [...program.stderr.matchAll(LOST_LINE)].map((m) => ({ label: m[1], delay: Number(m[2]) }));
}

/** Waits for the new page that replaced the target `old` and answers once `ready` holds in it. */
async function pageBack(program, name, old, ready, timeout = 10000) {
  const deadline = Date.now() + timeout;
  const page = await program.page(name, { not: old.target.id, timeout });
  await waitFor(() => page.evaluate(ready), { timeout: Math.max(deadline - Date.now(), 100), interval: 50,
    what: `${name} back and ready` });
  return page;
}

async function visibleSettings(display) {
  return display.findWindows({ name: SETTINGS_NAME, onlyVisible: true }).length;
}

const emptyFeed = feed([]);
const cases = [
  { name: 'the settings window shown on an empty store', calendars: false, closeSettings: false, shown: true },
  { name: 'the settings window closed by the user on an empty store', calendars: false, closeSettings: true, shown: false },
  { name: 'the settings window hidden with a calendar', calendars: true, closeSettings: false, shown: false },
];

for (const c of cases) {
  test(`a killed renderer: both pages back within 10 s, click-through, a demo flight (${c.name})`,
    { timeout: 90000 }, async (t) => {
      const server = await startFeedServer({ '/cal.ics': emptyFeed });
      t.after(() => server.close());
      const calendars = c.calendars
        ? [{ id: 'cal-a', name: 'Lavoro', icalUrl: server.url('/cal.ics'), character: 'ufo', enabled: true }] : [];
      const run = await launch({ displayOptions: { windowManager: true, tray: true },
        settings: { settings: { calendars, reminders: [1], soundEnabled: false } } });
      t.after(() => run.stop());
      const { display, program } = run;
      let main = await program.page('index.html');
      let overlay = await program.page('overlay.html');
      await waitFor(() => overlay.evaluate('document.documentElement.dataset.ready === "true"'), { what: 'overlay ready' });
      if (!c.calendars) {
        await waitFor(async () => (await visibleSettings(display)) === 1, { what: 'the settings page to show itself' });
      }
      if (c.closeSettings) {
        display.x('xdotool', ['key', 'alt+F4']);
        await waitFor(async () => (await visibleSettings(display)) === 0, { what: 'the settings window closed' });
      }
      if (c.calendars) await waitFor(() => server.requests.length === 1, { what: 'the first refresh' });

      // Mid-flight, with a clickable rectangle over the window on the left: that spot takes clicks.
      const recorder = await startClickRecorder(display, { x: 20, y: 120, width: 300, height: 400 });
      t.after(() => recorder.stop());
      assert.equal(await invoke(overlay, 'set_flight_active', { active: true }), null);
      assert.equal(await invoke(overlay, 'set_click_rects', { rects: [{ x: 0, y: 100, w: 360, h: 450 }] }), null);
      await clickAt(display, 150, 300);
      await sleep(200);
      assert.equal(recorder.presses(), 0, 'the rectangle took the click before the kill');

      const requestsBefore = server.requests.length;
      const kill = await killRenderer(program);
      overlay = await pageBack(program, 'overlay.html', overlay, OVERLAY_BACK);
      const back = Date.now() - kill.at;
      console.log(`overlay back and ready ${back} ms after the kill (${c.name})`);
      assert.ok(back < 10000, `back after ${back} ms`);
      main = await pageBack(program, 'index.html', main, 'document.readyState === "complete" && window.__hostPageRecovered === true');
      assert.deepEqual(lostLines(program).map((l) => l.label).sort(), ['main', 'overlay'], program.stderr.slice(-1500));
      assert.ok(lostLines(program).every((l) => l.delay === 1));
      assert.doesNotMatch(program.stderr, /127\.0\.0\.1:\d+\/cal|orvandel:\/\//, 'no address in the log');

      // The flight of the lost page is over: the spot lets clicks through again.
      await clickAt(display, 150, 300);
      await waitFor(() => recorder.presses() === 1, { timeout: 10000, what: 'the click passing the overlay' });

      // The calendars are read again at once.
      if (c.calendars) {
        await waitFor(() => server.requests.length > requestsBefore, { timeout: 10000, what: 'a refresh after the comeback' });
      }

      // The settings window kept its state; its page is the new one and runs.
      await sleep(1500); // time for a page that would wrongly show itself
      assert.equal(await visibleSettings(display), c.shown ? 1 : 0, 'the settings window kept its visibility');
      assert.equal(await main.evaluate('document.visibilityState'), c.shown ? 'visible' : 'hidden');
      assert.equal(await main.evaluate('typeof window.__host'), 'object');

      // The new overlay page is as transparent as the first one.
      const shot = await overlay.screenshot(artifactPath(`overlay-back-${cases.indexOf(c) + 1}.png`));
      const alpha = spawnSync('convert', [shot, '-format', '%[fx:p{5,5}.a]', 'info:'], { encoding: 'utf8' });
      assert.equal(alpha.stdout.trim(), '0', `a see-through corner: ${alpha.stderr}`);

      // A demo flight plays on the new overlay page, and its banner is reported as clickable.
      await chooseTrayItem(display, 'demo');
      await waitFor(() => overlay.evaluate(`(() => {
        const stage = document.getElementById('stage');
        return stage.childElementCount > 0 && stage.textContent.includes('Demo') && !!stage.querySelector('.clickable');
      })()`), { what: 'the demo flight on the overlay that came back' });
      assert.equal(program.child.exitCode, null);
    });
}

test('a reminder that fell due while the page was down flies once the page is back', { timeout: 90000 }, async (t) => {
  // The event is made at the first download: its one-minute reminder falls due 4 s later,
  // before the page's first tick; the renderer is killed just before that.
  let start = null;
  const server = await startFeedServer({
    '/cal.ics': (req, res) => {
      start ??= Date.now() + 64000;
      res.writeHead(200, { 'Content-Type': 'text/calendar; charset=utf-8' });
      res.end(feed([{ uid: 'down', start, summary: 'Riunione mentre la pagina era giù' }]));
    },
  });
  t.after(() => server.close());
  const run = await launch({ displayOptions: { windowManager: true }, settings: { settings: {
    calendars: [{ id: 'cal-a', name: 'Lavoro', icalUrl: server.url('/cal.ics'), character: 'cat', enabled: true }],
    reminders: [1], soundEnabled: false, escalationEnabled: false,
  } } });
  t.after(() => run.stop());
  const { program } = run;
  let overlay = await program.page('overlay.html');
  await waitFor(() => start !== null, { what: 'the first refresh' });
  const due = start - 60000;
  await sleep(Math.max(due - Date.now() - 500, 0));
  assert.equal(await overlay.evaluate('document.getElementById("stage").childElementCount'), 0, 'not flown before the kill');
  const kill = await killRenderer(program);
  assert.ok(kill.at < due, 'killed before the due time');
  overlay = await pageBack(program, 'overlay.html', overlay, OVERLAY_BACK);
  assert.ok(Date.now() > due, 'the due time passed while the page was down');
  await waitFor(() => overlay.evaluate(`document.getElementById('stage').textContent.includes('Riunione mentre')`),
    { timeout: 20000, interval: 100, what: 'the reminder flying on the page that came back' });
  const late = Date.now() - due;
  console.log(`the reminder flew ${late} ms after its due time`);
  assert.ok(late < 60000, 'within its window');
});

test('a renderer killed five times in a row comes back each time, ever more slowly', { timeout: 150000 }, async (t) => {
  const server = await startFeedServer({ '/cal.ics': emptyFeed });
  t.after(() => server.close());
  const run = await launch({ displayOptions: { windowManager: true, tray: true }, settings: { settings: {
    calendars: [{ id: 'cal-a', name: 'Lavoro', icalUrl: server.url('/cal.ics'), character: 'ufo', enabled: true }],
  } } });
  t.after(() => run.stop());
  const { display, program } = run;
  let overlay = await program.page('overlay.html');
  await waitFor(() => overlay.evaluate('document.documentElement.dataset.ready === "true"'), { what: 'overlay ready' });
  const killed = [];
  const measured = [];
  for (let i = 0; i < 5; i += 1) {
    const kill = await killRenderer(program, { not: killed });
    killed.push(kill.pid);
    overlay = await pageBack(program, 'overlay.html', overlay, OVERLAY_BACK, 70000);
    measured.push(Date.now() - kill.at);
    assert.equal(program.child.exitCode, null, `still running after kill ${i + 1}`);
  }
  const delays = lostLines(program).filter((l) => l.label === 'overlay').map((l) => l.delay);
  console.log(`announced delays ${delays.join(', ')} s; measured kill to ready ${measured.join(', ')} ms`);
  assert.deepEqual(delays, [1, 2, 4, 8, 16]);
  assert.deepEqual(lostLines(program).filter((l) => l.label === 'main').map((l) => l.delay), [1, 2, 4, 8, 16]);
  measured.forEach((ms, i) => assert.ok(ms >= delays[i] * 1000, `comeback ${i + 1} after ${ms} ms, not before its delay`));
  measured.slice(1).forEach((ms, i) => assert.ok(ms > measured[i], 'each comeback slower than the one before'));

  // Still a working program: the overlay that came back last plays a demo flight.
  await chooseTrayItem(display, 'demo');
  await waitFor(() => overlay.evaluate(`document.getElementById('stage').textContent.includes('Demo')`),
    { what: 'a demo flight after five kills' });
});
