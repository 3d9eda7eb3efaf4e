// Start time, idle CPU and memory of the whole program (host and web engine processes) with
// three calendars configured.
//   node bench/idle_and_start.mjs [idle seconds, default 60]
// Needs a built program (ORVANDEL_BINARY or build/orvandel), Xvfb, openbox and trayer.
import { startDisplay, freshHome, startProgram, waitFor, sleep } from '../tests/e2e/harness.js';
import { startFeedServer, feed } from '../tests/e2e/support/feed-server.js';
import { cpuSeconds, pss } from './process-tree.mjs';

const idleSeconds = Number(process.argv[2] ?? 60);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const hour = 3600000;
const server = await startFeedServer(Object.fromEntries([1, 2, 3].map((n) => [`/cal-${n}.ics`,
  feed([{ uid: `e${n}`, start: Date.now() + (n + 2) * hour, summary: `Riunione ${n}` }])])));
const settings = {
  settings: {
    calendars: [1, 2, 3].map((n) => ({ id: `cal-${n}`, name: `Calendario ${n}`, icalUrl: server.url(`/cal-${n}.ics`),
      character: ['ufo', 'train', 'cat'][n - 1], enabled: true })),
    reminders: [10, 5, 1], soundEnabled: true, escalationEnabled: true, speedFactor: 1,
  },
};

const display = await startDisplay({ windowManager: true, tray: true });
const trayIconShown = () => {
  // trayer embeds the icon as a child of its own window; the icon's window carries our title.
  try { return display.x('xdotool', ['search', '--classname', 'orvandel']).trim().length > 0; } catch { return false; }
};

const starts = [];
let program;
let home;
try {
  for (let round = 0; round < 3; round++) {
    home = freshHome({ settings });
    const began = performance.now();
    program = await startProgram({ display, home, waitForPages: [] });
    const main = await program.page('index.html');
    const overlay = await program.page('overlay.html');
    await waitFor(async () => (await main.evaluate('document.readyState')) === 'complete'
      && (await overlay.evaluate('document.documentElement.dataset.ready === "true"')), { interval: 20, what: 'both pages' });
    await waitFor(trayIconShown, { interval: 20, what: 'the tray icon' });
    starts.push(performance.now() - began);
    if (round < 2) {
      await program.stop();
      home.remove();
      home = null;
    }
  }
  console.log(`start until tray icon and both pages are ready: median ${median(starts).toFixed(0)} ms `
    + `(${starts.map((s) => s.toFixed(0)).join(', ')}; target 1500 ms)`);

  await program.stop();
  home.remove();
  home = null;

  // Idle and memory without the debugging port, which costs the engine memory of its own:
  // the program as a user runs it. Ready once the tray icon shows and the overlay has read
  // all three calendars.
  home = freshHome({ settings });
  const requestsBefore = server.requests.length;
  program = await startProgram({ display, home, waitForPages: [], env: { QTWEBENGINE_REMOTE_DEBUGGING: null } });
  await waitFor(trayIconShown, { interval: 50, what: 'the tray icon' });
  await waitFor(() => server.requests.length >= requestsBefore + 3, { what: 'the first refresh of all three calendars' });
  await sleep(5000);
  const pid = program.child.pid;
  const before = cpuSeconds(pid);
  const t0 = performance.now();
  await sleep(idleSeconds * 1000);
  const used = cpuSeconds(pid) - before;
  const wall = (performance.now() - t0) / 1000;
  console.log(`idle CPU over ${wall.toFixed(0)} s: ${((used / wall) * 100).toFixed(3)} % of one core (target 0.2 %)`);
  const memory = pss(pid);
  console.log(`total PSS: ${memory.total.toFixed(1)} MiB (target 220 MB) — `
    + memory.parts.map((p) => `${p.type} ${p.mib.toFixed(1)}`).join(', '));
} finally {
  await program?.stop();
  home?.remove();
  await display.stop();
  await server.close();
}
