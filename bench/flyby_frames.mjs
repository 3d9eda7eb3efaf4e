// CPU and dropped frames while the UFO crosses the screen (a demo flyby).
//   node bench/flyby_frames.mjs
// Needs a built program (ORVANDEL_BINARY or build/orvandel) and Xvfb.
import { launch, waitFor, sleep } from '../tests/e2e/harness.js';
import { startFeedServer, feed } from '../tests/e2e/support/feed-server.js';
import { cpuSeconds } from './process-tree.mjs';

const server = await startFeedServer({ '/empty.ics': feed([]) });
const run = await launch({
  displayOptions: { compositor: true },
  settings: { settings: { calendars: [{ id: 'c', name: 'x', icalUrl: server.url('/empty.ics'), character: 'ufo', enabled: true }] } },
});
try {
  await waitFor(() => server.requests.length > 0, { what: 'the first refresh' });
  await sleep(1500);
  const overlay = await run.program.page('overlay.html');
  // Frame times as the page sees them, and the end of the flight as the host sees it.
  await overlay.evaluate(`(() => {
    const host = window.__host;
    window.__frames = [];
    window.__flying = null;
    window.__host = { ...host, invoke: (command, args) => {
      if (command === 'set_flight_active') window.__flying = args.active;
      return host.invoke(command, args);
    } };
    const tick = (t) => { if (window.__flying) window.__frames.push(t); requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    return true;
  })()`);
  const pid = run.program.child.pid;
  await overlay.evaluate(`window.__host.emitTo('overlay', 'demo-flight', { character: 'ufo' }).then(() => true)`);
  await waitFor(() => overlay.evaluate('window.__flying === true'), { interval: 20, what: 'the flyby' });
  const cpu0 = cpuSeconds(pid);
  const t0 = performance.now();
  await waitFor(() => overlay.evaluate('window.__flying === false'), { timeout: 60000, interval: 100, what: 'the end' });
  const wall = (performance.now() - t0) / 1000;
  const cpu = cpuSeconds(pid) - cpu0;
  const frames = await overlay.evaluate('window.__frames');
  const gaps = frames.slice(1).map((t, i) => t - frames[i]);
  const interval = [...gaps].sort((a, b) => a - b)[Math.floor(gaps.length / 2)] || 16.7;
  const dropped = gaps.reduce((n, g) => n + Math.max(0, Math.round(g / interval) - 1), 0);
  console.log(`UFO flyby: ${wall.toFixed(1)} s, ${frames.length} frames (median interval ${interval.toFixed(1)} ms), `
    + `${dropped} dropped (${((dropped / (frames.length + dropped)) * 100).toFixed(1)} %), `
    + `CPU ${((cpu / wall) * 100).toFixed(1)} % of one core for the whole process tree`);
} finally {
  await run.stop();
  await server.close();
}
