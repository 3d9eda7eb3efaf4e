// CPU and dropped frames while the UFO crosses the screen (a demo flyby): a flight with no
// refresh, one during which the overlay refreshes a large calendar feed, one during which the
// settings page verifies that feed (both pages share one renderer process), and for scale one
// during which the overlay only downloads the feed, through the host bridge, and reads nothing.
//   node bench/flyby_frames.mjs [flights per kind] [events in the feed]
// Needs a built program (ORVANDEL_BINARY or build/orvandel) and Xvfb. Every flight runs in a
// fresh program, as its first demo: the demos after it rotate to other stages.
import { launch, waitFor, sleep } from '../tests/e2e/harness.js';
import { startFeedServer } from '../tests/e2e/support/feed-server.js';
import { cpuSeconds } from './process-tree.mjs';
import { generateFeed } from './generated_feed.mjs';
import { recordFlights } from '../tests/e2e/support/flight-recorder.js';

const flights = Number(process.argv[2]) || 3;
const count = Number(process.argv[3]) || 10_000;
const text = generateFeed({ count, anchor: Date.now() });
const server = await startFeedServer({ '/large.ics': text });

// Frame times as the page sees them, and the end of the flight as the host sees it.
const recordFrames = `(() => {
  window.__frames = [];
  const tick = (t) => { if (window.__flying) window.__frames.push(t); requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  return true;
})()`;

async function flight({ refresh = false, verify = false, download: downloadOnly = false }) {
  const run = await launch({
    displayOptions: { compositor: true },
    // A lead time that no call in the window reaches: only the demo flies.
    settings: { settings: { calendars: [{ id: 'c', name: 'x', icalUrl: server.url('/large.ics'), character: 'ufo', enabled: true }],
      reminders: [-1e6] } },
  });
  try {
    const requestsAtStart = server.requests.length;
    await waitFor(() => server.requests.length > requestsAtStart, { what: 'the first refresh' });
    await sleep(6000);  // the start-up refresh reads the large feed too
    const overlay = await run.program.page('overlay.html');
    const settingsPage = await run.program.page('index.html');
    await waitFor(() => settingsPage.evaluate(`!!document.querySelector('.cal-verify')`), { what: 'the calendar row' });
    await overlay.evaluate(recordFlights);
    await overlay.evaluate(recordFrames);
    const pid = run.program.child.pid;
    const requestsBefore = server.requests.length;
    await overlay.evaluate(`window.__host.emitTo('overlay', 'demo-flight', { character: 'ufo' }).then(() => true)`);
    await waitFor(() => overlay.evaluate('window.__flying === true'), { interval: 20, what: 'the flyby' });
    const cpu0 = cpuSeconds(pid);
    const t0 = performance.now();
    // Well inside the crossing: the refresh reloads the settings and reads every calendar again.
    const downloads = refresh || verify || downloadOnly;
    if (downloads) await sleep(1000);
    if (refresh) await overlay.evaluate(`window.__host.emitTo('overlay', 'settings-changed').then(() => true)`);
    if (verify) await settingsPage.evaluate(`document.querySelector('.cal-verify').click(), true`);
    if (downloadOnly) {
      await overlay.evaluate(`window.__host.invoke('fetch_ical', { url: ${JSON.stringify(server.url('/large.ics'))} }).then(() => true)`);
    }
    await waitFor(() => overlay.evaluate('window.__flying === false'), { timeout: 60000, interval: 100, what: 'the end' });
    const endedAt = Date.now();
    const wall = (performance.now() - t0) / 1000;
    const cpu = cpuSeconds(pid) - cpu0;
    const frames = await overlay.evaluate('window.__frames');
    const download = server.requests[requestsBefore];
    if (downloads && !(download && download.at < endedAt - 2000)) {
      throw new Error('the download did not come well inside the flight');
    }
    const gaps = frames.slice(1).map((t, i) => t - frames[i]);
    const interval = [...gaps].sort((a, b) => a - b)[Math.floor(gaps.length / 2)] || 16.7;
    const dropped = gaps.reduce((n, g) => n + Math.max(0, Math.round(g / interval) - 1), 0);
    const longest = Math.max(0, ...gaps);
    return { wall, frames: frames.length, interval, dropped, longest, cpu };
  } finally {
    await run.stop();
  }
}

try {
  console.log(`Feed: ${count} events, ${(text.length / 1e6).toFixed(1)} MB`);
  for (let i = 0; i < flights; i++) {
    for (const [label, kind] of [['no refresh    ', {}], ['with a refresh', { refresh: true }], ['with a verify ', { verify: true }],
      ['download only ', { download: true }]]) {
      const r = await flight(kind);
      console.log(`UFO flyby ${label}: ${r.wall.toFixed(1)} s, ${r.frames} frames `
        + `(median interval ${r.interval.toFixed(1)} ms), ${r.dropped} dropped `
        + `(${((r.dropped / (r.frames + r.dropped)) * 100).toFixed(1)} %), longest gap ${r.longest.toFixed(0)} ms, `
        + `CPU ${((r.cpu / r.wall) * 100).toFixed(1)} % of one core for the whole process tree`);
    }
  }
} finally {
  await server.close();
}
