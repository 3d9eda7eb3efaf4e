// Calendar downloads in the real program: slow hosts hold neither the pages' assets nor each
// other, and a large answer reaches the page without holding the main thread.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { launch, sleep, waitFor } from './harness.js';
import { startFeedServer } from './support/feed-server.js';
import { startMainThreadProbe, largeFeed, bytesRoute } from './support/main-thread-probe.js';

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
    console.log(`20 MB answer: main thread held at most ${Math.round(seen.longest)} ms (${seen.rounds} probes)`);

    assert.deepEqual(answer, { length: text.length, head: text.slice(0, 40), tail: text.slice(-40),
      sample: text.slice(1000, 1400) });
    assert.ok(seen.rounds > 10, 'the probe ran');
    // The bench gives the figure; here only a bound that a loaded machine keeps too.
    assert.ok(seen.longest < 150, `main thread held for ${Math.round(seen.longest)} ms`);
  } finally {
    await probe.stop();
    await run.stop();
    await server.close();
  }
});
