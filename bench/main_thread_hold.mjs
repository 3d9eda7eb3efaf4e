// How long the main thread is held while a large calendar answer goes to the settings page:
// the longest round trip of requests to the engine's debugging endpoint (answered on the main
// thread) during each download, for feeds of 5 and 20 MB.
//   node bench/main_thread_hold.mjs [runs per size, default 5]
// Needs a built program (ORVANDEL_BINARY or build/orvandel) and Xvfb.
import { launch, sleep, waitFor } from '../tests/e2e/harness.js';
import { startFeedServer } from '../tests/e2e/support/feed-server.js';
import { startMainThreadProbe, largeFeed, bytesRoute } from '../tests/e2e/support/main-thread-probe.js';

const runs = Number(process.argv[2] ?? 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sizes = [5, 20];
const feeds = Object.fromEntries(sizes.map((mb) => [mb, largeFeed(mb * 1000 * 1000)]));
const server = await startFeedServer(Object.fromEntries(sizes.map((mb) => [`/feed-${mb}.ics`, bytesRoute(feeds[mb])])));
const run = await launch();
const probe = startMainThreadProbe(run.program);
try {
  const main = await run.program.page('index.html');
  await waitFor(() => main.evaluate('document.readyState === "complete"'), { what: 'settings page ready' });
  await sleep(1000);
  probe.reset();
  await sleep(2000);
  console.log(`idle: longest round trip ${probe.read().longest.toFixed(1)} ms over 2 s`);
  for (const mb of sizes) {
    const holds = [];
    const answers = [];
    for (let i = 0; i < runs; i++) {
      await sleep(500);
      probe.reset();
      const began = performance.now();
      const length = await main.evaluate(`window.__host.invoke('fetch_ical', { url: ${JSON.stringify(server.url(`/feed-${mb}.ics`))} })
        .then((t) => t.length)`);
      answers.push(performance.now() - began);
      await sleep(300);
      if (length !== feeds[mb].length) throw new Error(`the ${mb} MB answer came back with ${length} characters`);
      holds.push(probe.read().longest);
    }
    console.log(`${mb} MB: main thread held at most ${median(holds).toFixed(1)} ms (median of ${runs}; worst `
      + `${Math.max(...holds).toFixed(1)} ms); answer in the page after ${median(answers).toFixed(0)} ms`);
  }
} finally {
  await probe.stop();
  await run.stop();
  await server.close();
}
