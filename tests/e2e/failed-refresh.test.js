// A calendar's server answers 503 once, at the refresh just before a final alarm: the calls of
// its last good download still fly on time, and the failure keeps its console line.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { launch, waitFor } from './harness.js';
import { startFeedServer, feed } from './support/feed-server.js';
import { collectConsoles } from './support/page-console.js';

test('a 503 at the refresh before a final alarm: the final card still shows on time', { timeout: 360000 }, async () => {
  // The call starts 5 min 6 s after the first download; downloads run about 0, 120 and 240 s
  // after it, and the third one answers 503, 6 s before the 1-minute alarm falls due.
  const call = {};
  const answers = [];
  const server = await startFeedServer({
    '/cal.ics': (req, res) => {
      call.start ??= Date.now() + 5 * 60000 + 6000;
      const n = answers.length + 1;
      const failing = n === 3;
      answers.push({ at: Date.now(), status: failing ? 503 : 200 });
      if (failing) {
        res.writeHead(503, { 'Content-Type': 'text/plain' });
        res.end('Service Unavailable');
        return;
      }
      res.writeHead(200, { 'Content-Type': 'text/calendar; charset=utf-8' });
      res.end(feed([{ uid: 'standup-503', start: call.start, summary: 'Standup di squadra' }]));
    },
  });
  const settings = {
    settings: {
      calendars: [{ id: 'cal-a', name: 'Lavoro', icalUrl: server.url('/cal.ics'), character: 'cat', enabled: true }],
      reminders: [1], soundEnabled: false, escalationEnabled: true, speedFactor: 1,
    },
  };
  const run = await launch({ settings, displayOptions: { windowManager: true } });
  let consoles = null;
  try {
    const overlay = await run.program.page('overlay.html');
    consoles = await collectConsoles(run.program);
    await waitFor(() => answers.length >= 1, { timeout: 60000, what: 'the first download' });
    await overlay.evaluate(`(() => {
      const host = window.__host;
      window.__flightStarts = [];
      window.__host = { ...host, invoke: (command, args) => {
        if (command === 'set_flight_active' && args.active) window.__flightStarts.push(Date.now());
        return host.invoke(command, args);
      } };
      return true;
    })()`);
    await waitFor(() => answers.length >= 3, { timeout: 270000, interval: 500, what: 'the failing download' });
    const failedAt = answers[2].at - answers[0].at;
    console.log(`downloads at ${answers.map((a) => `${a.at - answers[0].at} ms (${a.status})`).join(', ')}`);
    assert.ok(failedAt > 230000 && failedAt < 250000, `the 503 came ${failedAt} ms after the first download`);

    const dueAt = call.start - 60000;
    const card = await waitFor(() => overlay.evaluate(`(() => {
      const title = document.querySelector('#stage .abduct-card .card-title');
      return title ? { at: Date.now(), title: title.textContent, dim: document.getElementById('dim').className } : null;
    })()`), { timeout: dueAt - Date.now() + 20000, interval: 200, what: 'the final card' });
    const [flightAt] = await overlay.evaluate('window.__flightStarts');
    const lateness = flightAt - dueAt;
    console.log(`the flight started ${lateness} ms after its due time; its card ${card.at - dueAt} ms after the due time, `
      + `${call.start - card.at} ms before the call`);
    assert.equal(card.title, 'Standup di squadra');
    assert.match(card.dim, /\bon\b/);
    // Ticks run every 5 s; the cat then walks in and pushes its card on screen.
    assert.ok(lateness > -1000 && lateness < 7000, `started ${lateness} ms after the due time`);
    assert.ok(card.at - dueAt < 15000, `card shown ${card.at - dueAt} ms after the due time`);

    // The failure wrote its line, without the calendar's address.
    const failures = consoles.lines().filter((l) => l.includes('Aggiornamento calendario «Lavoro» fallito'));
    assert.equal(failures.length, 1, failures.join('\n'));
    assert.match(failures[0], /503/);
    assert.ok(!failures[0].includes(server.url('/cal.ics')));
  } finally {
    await consoles?.close();
    await run.stop();
    await server.close();
  }
});
