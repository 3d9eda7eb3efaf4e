// CPU and dropped frames while the UFO crosses the screen (a demo flyby): flights with no
// refresh, alternating with flights during which the overlay refreshes a large calendar feed.
//   node bench/flyby_frames.mjs [flights per kind] [events in the feed]
// Needs a built program (ORVANDEL_BINARY or build/orvandel) and Xvfb.
import { launch, waitFor, sleep } from '../tests/e2e/harness.js';
import { startFeedServer } from '../tests/e2e/support/feed-server.js';
import { cpuSeconds } from './process-tree.mjs';
import { generateFeed } from './generated_feed.mjs';

const flights = Number(process.argv[2]) || 3;
const count = Number(process.argv[3]) || 10_000;
const text = generateFeed({ count, anchor: Date.now() });
const server = await startFeedServer({ '/large.ics': text });
const run = await launch({
  displayOptions: { compositor: true },
  settings: { settings: { calendars: [{ id: 'c', name: 'x', icalUrl: server.url('/large.ics'), character: 'ufo', enabled: true }] } },
});

// Frame times as the page sees them, the end of the flight as the host sees it, and when the
// refresh's download was answered.
const instrument = `(() => {
  const host = window.__host;
  window.__frames = [];
  window.__flying = null;
  window.__fetched = [];
  window.__host = { ...host, invoke: (command, args) => {
    if (command === 'set_flight_active') window.__flying = args.active;
    const answer = host.invoke(command, args);
    if (command === 'fetch_ical') answer.then(() => window.__fetched.push(performance.now()), () => {});
    return answer;
  } };
  const tick = (t) => { if (window.__flying) window.__frames.push(t); requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  return true;
})()`;

async function flight(overlay, pid, { refresh }) {
  await overlay.evaluate('window.__frames = []; window.__fetched = []; true');
  const requestsBefore = server.requests.length;
  await overlay.evaluate(`window.__host.emitTo('overlay', 'demo-flight', { character: 'ufo' }).then(() => true)`);
  await waitFor(() => overlay.evaluate('window.__flying === true'), { interval: 20, what: 'the flyby' });
  const cpu0 = cpuSeconds(pid);
  const t0 = performance.now();
  if (refresh) {
    // Well inside the crossing: the refresh reloads the settings and reads every calendar again.
    await sleep(1000);
    await overlay.evaluate(`window.__host.emitTo('overlay', 'settings-changed').then(() => true)`);
  }
  await waitFor(() => overlay.evaluate('window.__flying === false'), { timeout: 60000, interval: 100, what: 'the end' });
  const wall = (performance.now() - t0) / 1000;
  const cpu = cpuSeconds(pid) - cpu0;
  const { frames, fetched, last } = await overlay.evaluate('({ frames: window.__frames, fetched: window.__fetched, last: window.__frames.at(-1) })');
  if (refresh && !(server.requests.length > requestsBefore && fetched.length > 0 && fetched[0] < last - 2000)) {
    throw new Error('the refresh did not run well inside the flight');
  }
  const gaps = frames.slice(1).map((t, i) => t - frames[i]);
  const interval = [...gaps].sort((a, b) => a - b)[Math.floor(gaps.length / 2)] || 16.7;
  const dropped = gaps.reduce((n, g) => n + Math.max(0, Math.round(g / interval) - 1), 0);
  const longest = Math.max(0, ...gaps);
  return { wall, frames: frames.length, interval, dropped, longest, cpu };
}

try {
  await waitFor(() => server.requests.length > 0, { what: 'the first refresh' });
  await sleep(8000);  // the start-up refresh reads the large feed too
  const overlay = await run.program.page('overlay.html');
  await overlay.evaluate(instrument);
  const pid = run.program.child.pid;
  console.log(`Feed: ${count} events, ${(text.length / 1e6).toFixed(1)} MB`);
  for (let i = 0; i < flights; i++) {
    for (const refresh of [false, true]) {
      const r = await flight(overlay, pid, { refresh });
      console.log(`UFO flyby ${refresh ? 'with a refresh' : 'no refresh   '}: ${r.wall.toFixed(1)} s, ${r.frames} frames `
        + `(median interval ${r.interval.toFixed(1)} ms), ${r.dropped} dropped `
        + `(${((r.dropped / (r.frames + r.dropped)) * 100).toFixed(1)} %), longest gap ${r.longest.toFixed(0)} ms, `
        + `CPU ${((r.cpu / r.wall) * 100).toFixed(1)} % of one core for the whole process tree`);
      await sleep(1500);
    }
  }
} finally {
  await run.stop();
  await server.close();
}
