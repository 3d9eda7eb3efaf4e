// One reminder from a real feed flies in the running program at its lead time.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { launch, waitFor, freshHome } from './harness.js';
import { startFeedServer, feed } from './support/feed-server.js';
import { startClickRecorder, fakeOpener, clickAt } from './support/x-recorders.js';

test('a call 75 s ahead with a 1-minute lead time flies within seconds of its due time', { timeout: 120000 }, async () => {
  const start = Date.now() + 75000;
  const meet = 'https://meet.google.com/abc-defg-hij';
  const server = await startFeedServer({ '/cal.ics': feed([{ uid: 'standup', start, summary: 'Standup di squadra', description: `Entra: ${meet}` }]) });
  const settings = {
    settings: {
      calendars: [{ id: 'cal-a', name: 'Lavoro', icalUrl: server.url('/cal.ics'), character: 'ufo', enabled: true }],
      reminders: [1], soundEnabled: false, escalationEnabled: true, speedFactor: 1,
    },
  };
  // The opener stand-in must be on PATH from the start.
  const probe = freshHome();
  const opener = fakeOpener(probe);
  const run = await launch({ settings, displayOptions: { windowManager: true }, env: { PATH: opener.path } });
  try {
    const overlay = await run.program.page('overlay.html');
    await waitFor(() => server.requests.length > 0, { what: 'the first refresh' });
    await overlay.evaluate(`(() => {
      const host = window.__host;
      window.__calls = [];
      window.__host = { ...host, invoke: (command, args) => { window.__calls.push([command, args]); return host.invoke(command, args); } };
      return true;
    })()`);
    const recorder = await startClickRecorder(run.display);

    const dueAt = start - 60000;
    const flying = await waitFor(async () => {
      const calls = await overlay.evaluate('window.__calls');
      const i = calls.findIndex(([c, a]) => c === 'set_flight_active' && a.active === true);
      return i >= 0 ? { at: Date.now(), calls } : null;
    }, { timeout: 40000, interval: 200, what: 'the flight' });
    const lateness = flying.at - dueAt;
    console.log(`flight started ${lateness} ms after the due time`);
    assert.ok(lateness > -1000 && lateness < 7000, `started ${lateness} ms after the due time`);

    // The final card with its countdown and its join button, reported as a clickable rectangle.
    const button = await waitFor(() => overlay.evaluate(`(() => {
      const b = [...document.querySelectorAll('#stage button')].find((e) => e.offsetParent);
      if (!b) return null;
      const r = b.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2, text: b.textContent };
    })()`), { what: 'the join button' });
    const rects = await waitFor(async () => {
      const calls = await overlay.evaluate('window.__calls');
      const last = calls.filter(([c]) => c === 'set_click_rects').pop();
      return last && last[1].rects.length ? last[1].rects : null;
    }, { what: 'a rectangle report' });
    assert.ok(rects.some((r) => button.x >= r.x && button.x <= r.x + r.w && button.y >= r.y && button.y <= r.y + r.h));
    assert.match(await overlay.evaluate(`document.querySelector('#stage').textContent`), /Standup di squadra/);

    // A click beside the card reaches the window below; one on the button reaches the page.
    await clickAt(run.display, 20, 790);
    await clickAt(run.display, 150, 120);
    const below = recorder.presses();
    assert.ok(below >= 1, 'a click outside the card passes through');
    await clickAt(run.display, button.x, button.y);
    await waitFor(() => opener.opened().length === 1, { what: 'the meeting link opened' });
    assert.deepEqual(opener.opened(), [meet]);
    assert.equal(recorder.presses(), below, 'the click on the button did not pass through');

    // The flight ends and the overlay lets every click through again.
    await waitFor(async () => {
      const calls = await overlay.evaluate('window.__calls');
      const last = calls.filter(([c]) => c === 'set_flight_active').pop();
      return last && last[1].active === false;
    }, { what: 'the end of the flight' });
    const calls = await overlay.evaluate('window.__calls.map(([c, a]) => c + (c === "set_click_rects" ? ":" + a.rects.length : ""))');
    assert.equal(calls.at(-2), 'set_click_rects:0');
    assert.equal(await overlay.evaluate(`document.querySelector('#stage').children.length`), 0);
    await clickAt(run.display, button.x, button.y);
    await waitFor(() => recorder.presses() === below + 1, { what: 'the click passing through' });
    recorder.stop();
  } finally {
    await run.stop();
    probe.remove();
    await server.close();
  }
});

test('a UFO call\'s final card cuts short the snail walking to a later call and shows before its call starts', { timeout: 300000 }, async () => {
  // The times are fixed when the overlay first reads the feeds: the snail call's 5-minute
  // reminder falls due 20 s later, and the UFO call starts 3 minutes after that, so its
  // 1-minute card falls due while the snail still walks towards its own call.
  const times = {};
  const fix = () => {
    if (times.snailDue) return;
    times.snailDue = Date.now() + 20000;
    times.snail = times.snailDue + 5 * 60000;
    times.ufo = times.snailDue + 3 * 60000;
  };
  const serve = (events) => (req, res) => {
    fix();
    res.writeHead(200, { 'Content-Type': 'text/calendar; charset=utf-8' });
    res.end(feed(events()));
  };
  const server = await startFeedServer({
    '/snail.ics': serve(() => [{ uid: 'lumaca', start: times.snail, summary: 'Revisione trimestrale' }]),
    '/ufo.ics': serve(() => [{ uid: 'disco', start: times.ufo, summary: 'Standup di squadra',
      description: 'Entra: https://meet.google.com/abc-defg-hij' }]),
  });
  const settings = {
    settings: {
      calendars: [
        { id: 'cal-s', name: 'Lenti', icalUrl: server.url('/snail.ics'), character: 'snail', enabled: true },
        { id: 'cal-u', name: 'Lavoro', icalUrl: server.url('/ufo.ics'), character: 'ufo', enabled: true },
      ],
      reminders: [5, 1], soundEnabled: false, escalationEnabled: true, speedFactor: 1,
    },
  };
  const run = await launch({ settings, displayOptions: { windowManager: true } });
  try {
    const overlay = await run.program.page('overlay.html');
    await waitFor(() => server.requests.length >= 2, { what: 'the first refresh' });
    await overlay.evaluate(`(() => {
      const host = window.__host;
      window.__calls = [];
      window.__host = { ...host, invoke: (command, args) => {
        if (command !== 'fetch_ical') window.__calls.push(command === 'set_flight_active' ? 'active ' + args.active : 'rects ' + args.rects.length);
        return host.invoke(command, args);
      } };
      return true;
    })()`);

    await waitFor(() => overlay.evaluate(`Boolean(document.querySelector('#stage .snail-walk'))`),
      { timeout: times.snailDue - Date.now() + 15000, interval: 200, what: 'the snail setting off' });
    const walking = Date.now() - times.snailDue;
    console.log(`the snail set off ${walking} ms after its due time`);
    assert.ok(walking > -1000 && walking < 7000, `set off ${walking} ms after the due time`);

    const ufoDue = times.ufo - 60000;
    const card = await waitFor(() => overlay.evaluate(`(() => {
      const b = document.querySelector('#stage .abduct-card .dismiss');
      if (!b) return null;
      const r = b.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2, at: Date.now(),
        title: document.querySelector('#stage .card-title').textContent,
        count: document.querySelector('#stage .card-count').textContent,
        ufo: Boolean(document.querySelector('#stage .ufo-abduct')),
        snail: document.querySelectorAll('#stage .snail-walk, #stage .slime').length,
        dim: document.getElementById('dim').className };
    })()`), { timeout: ufoDue - Date.now() + 20000, interval: 200, what: 'the UFO call\'s final card' });
    const lateness = card.at - ufoDue;
    console.log(`the UFO's final card shown ${lateness} ms after its due time, ${times.ufo - card.at} ms before its call`);
    assert.ok(card.at < times.ufo, 'the card came before the call started');
    assert.ok(lateness < 12000, `shown ${lateness} ms after the due time`);
    assert.deepEqual({ title: card.title, ufo: card.ufo, snail: card.snail, dim: card.dim },
      { title: 'Standup di squadra', ufo: true, snail: 0, dim: 'on' });
    const [minutes, seconds] = card.count.split(':').map(Number);
    assert.ok(minutes * 60 + seconds > 0 && minutes * 60 + seconds <= 60, `countdown ${card.count}`);

    // The snail's flight ended through its clean-up before the UFO's began.
    const calls = await overlay.evaluate('window.__calls');
    const flights = calls.filter((c) => c.startsWith('active'));
    assert.deepEqual(flights, ['active true', 'active false', 'active true']);
    assert.equal(calls[calls.indexOf('active false') - 1], 'rects 0');

    // The card takes the click: "Ignora" ends the flight and the overlay is empty again.
    await waitFor(async () => {
      const last = (await overlay.evaluate('window.__calls')).at(-1);
      return /^rects [1-9]/.test(last);
    }, { what: 'a rectangle report of the card' });
    await clickAt(run.display, card.x, card.y);
    await waitFor(async () => (await overlay.evaluate('window.__calls')).at(-1) === 'active false',
      { what: 'the end of the UFO\'s flight' });
    assert.equal(await overlay.evaluate(`document.getElementById('stage').children.length`), 0);
  } finally {
    await run.stop();
    await server.close();
  }
});
