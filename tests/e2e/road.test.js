// The road of one reminder, as a user meets it: the program started with no options on an empty
// store, a calendar pasted, verified and saved in the settings window, the character flying at
// the lead time, the meeting opened from the final card, and "Esci" from the tray. Every input
// is a real X pointer click or key press.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { startDisplay, freshHome, startProgram, waitFor, sleep } from './harness.js';
import { startFeedServer, feed, makeCertificate } from './support/feed-server.js';
import { startClickRecorder, fakeOpener, clickAt } from './support/x-recorders.js';
import { holdClipboard } from './support/x-clipboard.js';
import { chooseTrayItem } from './support/tray-menu.js';
import { SETTINGS_NAME, SAVED, italianStart } from './support/settings-window.js';

const TIME_ZONE = 'Europe/Rome';
const FEED_PATH = '/calendar/ical/road/private-road/basic.ics';
const MEET = 'https://meet.google.com/abc-defg-hij';

/** The screen point at the centre of an element of a page shown in the X window `windowId`. */
async function screenPoint(display, windowId, page, selector) {
  const box = await page.evaluate(`(() => {
    const el = document.querySelector(${JSON.stringify(selector)});
    if (!el) return null;
    el.scrollIntoView({ block: 'center', inline: 'center' });
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width };
  })()`);
  if (!box || !box.w) throw new Error(`no element ${selector} on screen`);
  await sleep(50);
  const g = display.geometry(windowId);
  return [g.x + box.x, g.y + box.y];
}

test('the road: set up on an empty store, a reminder flies, the meeting opens, "Esci" ends the program', { timeout: 150000 }, async (t) => {
  // Stopped in the reverse order of starting: the program before its display and its home.
  const started = [];
  const stopLater = (stop) => started.push(stop);
  t.after(async () => {
    for (const stop of started.reverse()) await Promise.resolve().then(stop).catch(() => {});
  });
  const cert = makeCertificate();
  stopLater(() => cert.remove());
  // The feed is made when it is asked for; the call's time is set just before the first download.
  const call = { start: Date.now() + 75000 };
  const server = await startFeedServer({
    [FEED_PATH]: (req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/calendar; charset=utf-8' });
      res.end(feed([{ uid: 'road-standup', start: call.start, summary: 'Standup di squadra',
        description: `Entra nella call: ${MEET}` }]));
    },
  }, { tls: cert });
  stopLater(() => server.close());
  const address = server.url(FEED_PATH);

  const display = await startDisplay({ windowManager: true, tray: true, compositor: true });
  stopLater(() => display.stop());
  const home = freshHome();
  stopLater(() => home.remove());
  const opener = fakeOpener(home);

  const launchedAt = Date.now();
  const program = await startProgram({
    display, home, args: [],
    env: { PATH: opener.path, SSL_CERT_FILE: cert.certFile, TZ: TIME_ZONE },
  });
  stopLater(() => program.stop());
  const main = await program.page('index.html');
  const overlay = await program.page('overlay.html');

  // An empty store: the settings window shows itself, in front, with the empty-list hint.
  const windowId = await waitFor(async () => {
    const ids = display.findWindows({ name: SETTINGS_NAME, onlyVisible: true });
    return ids.length === 1 && display.activeWindow() === ids[0]
      && (await main.evaluate('document.visibilityState')) === 'visible' && ids[0];
  }, { timeout: 20000, what: 'the settings window to show itself' });
  console.log(`settings window shown ${Date.now() - launchedAt} ms after the launch`);
  assert.equal(await main.evaluate(`getComputedStyle(document.getElementById('no-calendars')).display !== 'none'`), true);
  assert.equal(await main.evaluate(`document.querySelectorAll('.calendar-row').length`), 0);
  await waitFor(() => overlay.evaluate('document.documentElement.dataset.ready === "true"'), { what: 'the overlay running' });

  // What the overlay asks of the host from here on, to see its refresh and its flight.
  await overlay.evaluate(`(() => {
    const real = window.__host;
    window.__calls = [];
    window.__host = Object.freeze({ ...real, invoke(command, args) {
      window.__calls.push({ command, args, at: Date.now() });
      return real.invoke(command, args);
    } });
    return true;
  })()`);
  const calls = () => overlay.evaluate('window.__calls');

  const click = async (selector) => {
    const [x, y] = await screenPoint(display, windowId, main, selector);
    await display.click(x, y, { settle: 80 });
  };
  const row = (part) => `#calendar-list .calendar-row .${part}`;

  await click('#add-calendar');
  await waitFor(() => main.evaluate(`document.querySelectorAll('.calendar-row').length === 1`), { what: 'a calendar row' });
  await click(row('cal-name'));
  display.x('xdotool', ['type', '--delay', '15', 'Lavoro']);

  // The address is pasted from the clipboard where possible, else typed key by key.
  const clipboard = await holdClipboard(display, address);
  if (clipboard) stopLater(() => clipboard.stop());
  await click(row('cal-url'));
  if (clipboard) {
    display.x('xdotool', ['key', 'ctrl+v']);
    t.diagnostic('address pasted from the X clipboard');
  } else {
    display.x('xdotool', ['type', '--delay', '5', address]);
    t.diagnostic('no Tk for a clipboard owner: address typed');
  }
  await waitFor(() => main.evaluate(`document.querySelector('.cal-url').value === ${JSON.stringify(address)}`),
    { what: 'the address in its field' });
  clipboard?.stop();

  // The feed is first read now: the call lies about 75 s ahead from here.
  call.start = Date.now() + 75000;
  const dueAt = call.start - 60000;
  await click(row('cal-verify'));
  const verified = await waitFor(() => main.evaluate(`(() => {
    const line = document.querySelector('.cal-result').textContent;
    return !document.querySelector('.cal-verify').disabled && line !== 'Verifica in corso…' ? line : null;
  })()`), { what: 'the verification' });
  assert.equal(verified, `✓ 1 eventi in 7 giorni. Primo: «Standup di squadra» ${italianStart(call.start, TIME_ZONE)} (link call ✓)`);
  assert.equal(server.requestsFor(FEED_PATH).length, 1, 'the verification downloaded the feed over HTTPS');

  // Only the 1-minute lead time: 30 is unticked already, 10 and 5 come off.
  await click('#reminder-10');
  await click('#reminder-5');
  assert.deepEqual(await main.evaluate(`[30, 10, 5, 1].filter((n) => document.getElementById('reminder-' + n).checked)`), [1]);

  await click('#save');
  await waitFor(async () => (await main.evaluate(`document.getElementById('save-result').textContent`)) === SAVED,
    { what: 'the save confirmed' });
  const savedAt = Date.now();

  // The save tells the overlay, which reloads the settings and downloads the calendar.
  await waitFor(async () => (await calls()).some((c) => c.command === 'fetch_ical' && c.args.url === address),
    { what: 'the overlay downloading the saved calendar' });
  await waitFor(() => server.requestsFor(FEED_PATH).length === 2, { what: 'the overlay reaching the feed' });
  console.log(`verified and saved in ${savedAt - (dueAt - 15000)} ms; the reminder falls due ${dueAt - savedAt} ms after the save`);
  assert.ok(savedAt < dueAt - 2000, 'the set-up ended before the reminder fell due');

  // Done with the settings: the user closes the window, which only hides it.
  display.x('xdotool', ['key', 'alt+F4']);
  await waitFor(async () => (await main.evaluate('document.visibilityState')) === 'hidden', { what: 'the window hidden' });
  assert.equal(program.child.exitCode, null);

  const recorder = await startClickRecorder(display);
  stopLater(() => recorder.stop());

  // At the lead time the UFO flies; at one minute it is the final scene with its card.
  const flightStart = await waitFor(async () => (await calls()).find((c) => c.command === 'set_flight_active' && c.args.active),
    { timeout: dueAt - Date.now() + 15000, interval: 100, what: 'the flight' });
  const lateness = flightStart.at - dueAt;
  console.log(`flight started ${lateness} ms after the due time`);
  assert.ok(lateness >= -500 && lateness < 7000, `started ${lateness} ms after the due time`);

  const button = await waitFor(() => overlay.evaluate(`(() => {
    const b = document.querySelector('#stage .abduct-card .join');
    if (!b) return null;
    const r = b.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2, text: b.textContent,
      ufo: document.querySelector('#stage .ufo-abduct')?.textContent,
      title: document.querySelector('#stage .card-title').textContent,
      count: document.querySelector('#stage .card-count').textContent };
  })()`), { timeout: 8000, what: 'the final card' });
  assert.equal(button.ufo, '🛸');
  assert.equal(button.text, '🛸 Entra nel Meet');
  assert.equal(button.title, 'Standup di squadra');
  assert.match(button.count, /^0:[0-5]\d$/);
  await waitFor(async () => {
    const last = (await calls()).filter((c) => c.command === 'set_click_rects').pop();
    return last?.args.rects.some((r) => button.x >= r.x && button.x <= r.x + r.w && button.y >= r.y && button.y <= r.y + r.h);
  }, { what: 'the card reported as clickable' });

  // Beside the card the click reaches the window below; on the button it opens the meeting.
  const rec = display.geometry(display.findWindows({ name: '^click-recorder$' })[0]);
  await clickAt(display, rec.x + 20, rec.y + 20);
  await waitFor(() => recorder.presses() === 1, { timeout: 10000, what: 'the click beside the card passing through' });
  await clickAt(display, button.x, button.y);
  await waitFor(() => opener.opened().length === 1, { what: 'the meeting link opened' });
  assert.deepEqual(opener.opened(), [MEET]);
  assert.equal(recorder.presses(), 1, 'the click on the button stayed on the overlay');

  // The click ended the scene: empty rectangles, then the flight off.
  await waitFor(async () => (await calls()).some((c) => c.command === 'set_flight_active' && c.args.active === false),
    { what: 'the end of the flight' });
  const flightCalls = (await calls()).filter((c) => c.command !== 'fetch_ical').map((c) => c.command
    + (c.command === 'set_click_rects' ? `:${c.args.rects.length}` : `:${c.args.active}`));
  assert.deepEqual(flightCalls.slice(-2), ['set_click_rects:0', 'set_flight_active:false']);
  assert.equal(await overlay.evaluate(`document.getElementById('stage').childElementCount`), 0);

  // Afterwards every click passes: where the button was, and all over the window below.
  const points = [[button.x, button.y], [rec.x + rec.width / 2, rec.y + rec.height / 2],
    [rec.x + 15, rec.y + 15], [rec.x + rec.width - 15, rec.y + 15],
    [rec.x + 15, rec.y + rec.height - 15], [rec.x + rec.width - 15, rec.y + rec.height - 15]]
    .filter(([x, y]) => x > rec.x && x < rec.x + rec.width && y > rec.y && y < rec.y + rec.height);
  for (const [x, y] of points) await clickAt(display, x, y);
  await waitFor(() => recorder.presses() === 1 + points.length, { timeout: 10000, what: 'every click passing through' });
  console.log(`after the flight ${points.length} of ${points.length} clicks reached the window below`);
  assert.equal(opener.opened().length, 1, 'nothing else was opened');

  // "Esci" from the tray ends the program with code 0; the file holds what was saved.
  await chooseTrayItem(display, 'quit');
  const { code, signal } = await program.exited(10000);
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, program.stderr.slice(-2000));
  const { settings } = JSON.parse(readFileSync(home.settingsFile, 'utf8'));
  assert.match(settings.calendars[0]?.id ?? '', /^cal-\d{13}-1$/);
  assert.deepEqual(settings, {
    calendars: [{ id: settings.calendars[0].id, name: 'Lavoro', icalUrl: address, character: 'ufo', enabled: true }],
    reminders: [1],
    soundEnabled: true,
    escalationEnabled: true,
    speedFactor: 1,
  });
  console.log(`"Esci" ended the program with code ${code} ${Date.now() - launchedAt} ms after the launch`);
});
