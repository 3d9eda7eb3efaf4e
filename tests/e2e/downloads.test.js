// Calendar downloads in the real program: slow hosts hold neither the pages' assets nor each
// other, a large answer reaches the page without holding the main thread, and a feed that never
// ends takes neither the program's memory nor the other calendars' reminders.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { launch, sleep, waitFor } from './harness.js';
import { startFeedServer, feed } from './support/feed-server.js';
import { startMainThreadProbe, largeFeed, bytesRoute } from './support/main-thread-probe.js';
import { recordFlights } from './support/flight-recorder.js';

// Far more downloads than the machine has cores, so that any pool sized by cores runs out.
const SLOW_DOWNLOADS = 40;
const SLOW_MS = 2500;

test('many slow downloads run at once, and the pages\' assets are served meanwhile', async () => {
  const server = await startFeedServer({
    '/slow.ics': (req, res) => {
      setTimeout(() => {
        res.writeHead(200, { 'Content-Type': 'text/calendar' });
        res.end(`BEGIN:VCALENDAR\r\nX-PATH:${req.url}\r\nEND:VCALENDAR\r\n`);
      }, SLOW_MS);
    },
  });
  const run = await launch();
  try {
    const overlay = await run.program.page('overlay.html');
    await waitFor(() => overlay.evaluate('document.documentElement.dataset.ready === "true"'), { what: 'overlay ready' });
    await overlay.evaluate(`(() => {
      const began = performance.now();
      window.__downloads = Promise.all(Array.from({ length: ${SLOW_DOWNLOADS} }, (_, i) =>
        window.__host.invoke('fetch_ical', { url: ${JSON.stringify(server.url('/slow.ics'))} + '?n=' + i })
          .then((text) => text.includes('?n=' + i), (e) => 'failed: ' + e)))
        .then((answers) => ({ answers, took: performance.now() - began }));
      return true;
    })()`);
    await waitFor(() => server.requestsFor('/slow.ics').length > 0, { what: 'the first download' });
    await sleep(300);

    // Each asset is fetched afresh (a query keeps the engine's cache out of it).
    const assets = await overlay.evaluate(`(async () => {
      const load = (path) => new Promise((done) => {
        const began = performance.now();
        const request = new XMLHttpRequest();
        request.open('GET', path + '?fresh=' + Math.random());
        request.responseType = 'arraybuffer';
        request.onloadend = () => done({ path, status: request.status, bytes: request.response?.byteLength ?? 0,
          took: Math.round(performance.now() - began) });
        request.send();
      });
      return Promise.all(['/characters/plane-qvra.png', '/overlay.html', '/index.html'].map(load));
    })()`);
    const downloads = await overlay.evaluate('window.__downloads');
    console.log(`assets while ${SLOW_DOWNLOADS} downloads wait ${SLOW_MS} ms each: `
      + `${assets.map((a) => `${a.path} ${a.took} ms`).join(', ')}; all downloads took ${Math.round(downloads.took)} ms`);

    for (const asset of assets) {
      assert.equal(asset.status, 200, asset.path);
      assert.ok(asset.bytes > 0, asset.path);
      assert.ok(asset.took < 1000, `${asset.path} took ${asset.took} ms while the downloads waited`);
    }
    assert.deepEqual(downloads.answers, Array(SLOW_DOWNLOADS).fill(true));
    assert.equal(server.requestsFor('/slow.ics').length, SLOW_DOWNLOADS);
    // All in one wave: one after another in groups they would take several times as long.
    assert.ok(downloads.took < SLOW_MS + 1500, `the downloads took ${Math.round(downloads.took)} ms`);
  } finally {
    await run.stop();
    await server.close();
  }
});

test('a 20 MB answer reaches the page whole without holding the main thread', async () => {
  const text = largeFeed(20 * 1000 * 1000);
  const server = await startFeedServer({ '/large.ics': bytesRoute(text) });
  const run = await launch();
  const probe = startMainThreadProbe(run.program);
  try {
    const main = await run.program.page('index.html');
    await waitFor(() => main.evaluate('document.readyState === "complete"'), { what: 'settings page ready' });
    await sleep(500);
    probe.reset();
    const answer = await main.evaluate(`window.__host.invoke('fetch_ical', { url: ${JSON.stringify(server.url('/large.ics'))} })
      .then((t) => ({ length: t.length, head: t.slice(0, 40), tail: t.slice(-40), sample: t.slice(1000, 1400) }))`);
    await sleep(300);
    const seen = probe.read();
    console.log(`20 MB answer: main thread ran at most ${Math.round(seen.busiest)} ms within one round trip, `
      + `longest round trip ${Math.round(seen.longest)} ms (${seen.rounds} probes)`);

    assert.deepEqual(answer, { length: text.length, head: text.slice(0, 40), tail: text.slice(-40),
      sample: text.slice(1000, 1400) });
    assert.ok(seen.rounds > 10, 'the probe ran');
    // The bench gives the figure; here only a bound that a loaded machine keeps too. A hold is
    // the main thread at work through a round trip: waiting for a core does not count.
    assert.ok(seen.busiest < 150, `main thread held for ${Math.round(seen.busiest)} ms`);
  } finally {
    await probe.stop();
    await run.stop();
    await server.close();
  }
});

// A field of a process's status in MiB ("VmRSS", "VmHWM": the peak).
const statusMiB = (pid, field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm')
  .exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

// Sends 1 MiB pieces as fast as the client takes them, up to `limit` bytes, then keeps the
// connection open in silence: without a bound the program would hold all of it.
function endlessRoute(limit) {
  const piece = Buffer.alloc(1 << 20, 'x');
  return (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/calendar' });
    let sent = 0;
    let open = true;
    res.on('close', () => { open = false; });
    const pump = () => {
      while (open && sent < limit) {
        sent += piece.length;
        if (!res.write(piece)) return res.once('drain', pump);
      }
    };
    pump();
  };
}

test('a feed that never ends is refused at the bound, memory comes back, and the other calendars still remind',
  { timeout: 150000 }, async () => {
    const start = Date.now() + 80000;
    const server = await startFeedServer({
      '/endless.ics': endlessRoute(1024 * 1024 * 1024),
      '/huge.ics': (req, res) => {
        // Announces far more than the bound and sends almost nothing of it.
        res.writeHead(200, { 'Content-Type': 'text/calendar', 'Content-Length': 200 * 1000 * 1000 });
        res.write('BEGIN:VCALENDAR\r\n');
      },
      '/cal.ics': feed([{ uid: 'standup', start, summary: 'Standup di squadra' }]),
    });
    const settings = {
      settings: {
        calendars: [
          { id: 'cal-endless', name: 'Senza fine', icalUrl: server.url('/endless.ics'), character: 'ufo', enabled: true },
          { id: 'cal-huge', name: 'Enorme', icalUrl: server.url('/huge.ics'), character: 'cat', enabled: true },
          { id: 'cal-ok', name: 'Lavoro', icalUrl: server.url('/cal.ics'), character: 'train', enabled: true },
        ],
        reminders: [1], soundEnabled: false, escalationEnabled: true, speedFactor: 1,
      },
    };
    const run = await launch({ settings });
    try {
      const pid = run.program.child.pid;
      const overlay = await run.program.page('overlay.html');
      const main = await run.program.page('index.html');
      await overlay.evaluate(recordFlights);
      await waitFor(() => server.requestsFor('/cal.ics').length > 0, { what: 'the first refresh' });
      await waitFor(() => main.evaluate('document.readyState === "complete"'), { what: 'settings page ready' });
      // The overlay's own refresh is over once its endless download has been refused.
      await sleep(3000);
      const rssBefore = statusMiB(pid, 'VmRSS');
      const peakBefore = statusMiB(pid, 'VmHWM');

      const verify = (path) => main.evaluate(`(() => {
        const began = performance.now();
        return window.__host.invoke('fetch_ical', { url: ${JSON.stringify(server.url(path))} })
          .then((text) => ({ answer: 'text of ' + text.length }), (error) => ({ error: String(error) }))
          .then((outcome) => ({ ...outcome, took: Math.round(performance.now() - began) }));
      })()`);
      const huge = await verify('/huge.ics');
      const endless = await verify('/endless.ics');
      await sleep(1000);
      const rssAfter = statusMiB(pid, 'VmRSS');
      const peakAfter = statusMiB(pid, 'VmHWM');
      console.log(`Content-Length past the bound refused in ${huge.took} ms; endless body in ${endless.took} ms; `
        + `host RSS ${rssBefore.toFixed(0)} -> ${rssAfter.toFixed(0)} MiB, peak ${peakBefore.toFixed(0)} -> `
        + `${peakAfter.toFixed(0)} MiB`);

      assert.deepEqual({ error: huge.error }, { error: 'error decoding response body' });
      assert.ok(huge.took < 2000, `the announced length was refused after ${huge.took} ms`);
      assert.deepEqual({ error: endless.error }, { error: 'error decoding response body' });
      assert.ok(endless.took < 15000, `the endless body was refused after ${endless.took} ms`);
      // The bound is 64 MiB of body; the host holds it once as text and lets it go.
      assert.ok(peakAfter - rssBefore < 400, `host peak grew to ${peakAfter.toFixed(0)} MiB from ${rssBefore.toFixed(0)}`);
      assert.ok(rssAfter - rssBefore < 64, `host RSS ${rssBefore.toFixed(0)} -> ${rssAfter.toFixed(0)} MiB`);

      // The good calendar's reminder flies on time.
      const dueAt = start - 60000;
      await waitFor(() => overlay.evaluate('window.__flying === true'), { timeout: 75000, interval: 200, what: 'the flight' });
      const lateness = Date.now() - dueAt;
      assert.ok(lateness > -1000 && lateness < 8000, `the flight started ${lateness} ms after its due time`);
      assert.match(await overlay.evaluate(`document.querySelector('#stage').textContent`), /Standup di squadra/);
    } finally {
      await run.stop();
      await server.close();
    }
  });
