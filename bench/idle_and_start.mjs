// Start time, idle CPU, wake-ups and memory of the whole program (host and web engine
// processes) with three calendars configured, in the states a user leaves it in: idle after
// start, idle after a demo flight with sound has ended (settings hidden), and with the
// settings window open and untouched. Each state also gives the wake-ups and CPU of the host's
// download thread alone, which has nothing to do between two refreshes.
//   node bench/idle_and_start.mjs [idle seconds per state, default 60]
// Needs a built program (ORVANDEL_BINARY or build/orvandel), Xvfb, openbox and trayer.
import { startDisplay, freshHome, startProgram, waitFor, sleep } from '../tests/e2e/harness.js';
import { startFeedServer, feed } from '../tests/e2e/support/feed-server.js';
import { cpuSeconds, contextSwitches, switchesBetween, pss, threadCost } from './process-tree.mjs';
import { chooseTrayItem } from '../tests/e2e/support/tray-menu.js';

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

  // CPU (whole tree, % of one core), wake-ups (context switches of every thread per second)
  // and PSS, after `seconds` of leaving the program alone.
  const measure = async (what, goal, seconds = idleSeconds) => {
    const cpu0 = cpuSeconds(pid);
    const switches0 = contextSwitches(pid);
    const downloads0 = threadCost(pid, 'downloads');
    const t0 = performance.now();
    await sleep(seconds * 1000);
    const wall = (performance.now() - t0) / 1000;
    const cpu = ((cpuSeconds(pid) - cpu0) / wall) * 100;
    const wakeups = switchesBetween(switches0, contextSwitches(pid)) / wall;
    const memory = pss(pid);
    // The host's download thread alone: it has nothing to do between refreshes.
    const downloads1 = threadCost(pid, 'downloads');
    const downloadWakeups = (downloads1.switches - downloads0.switches) / wall;
    const downloadCpu = ((downloads1.cpu - downloads0.cpu) / wall) * 100;
    console.log(`${what}, over ${wall.toFixed(0)} s: CPU ${cpu.toFixed(3)} % of one core, `
      + `${wakeups.toFixed(1)} wake-ups/s, total PSS ${memory.total.toFixed(1)} MiB — `
      + memory.parts.map((p) => `${p.type} ${p.mib.toFixed(1)}`).join(', ') + ` (goal ${goal}); `
      + `download thread ${downloadWakeups.toFixed(2)} wake-ups/s, CPU ${downloadCpu.toFixed(3)} %`);
    return { cpu, wakeups, pss: memory.total };
  };

  const idleGoal = '0.1 %, 5 wake-ups/s, 200 MiB';
  await measure('idle after start, settings hidden, no sound yet', idleGoal);

  // The first demo of the first calendar is the UFO's flyby with its sweep, about 10 s.
  await chooseTrayItem(display, 'demo');
  await sleep(20000);
  await measure('idle after a demo flight with sound, settings hidden', idleGoal);

  await chooseTrayItem(display, 'settings');
  await sleep(5000);
  await measure('settings window open and untouched', '20 % in software drawing');

  // Alt+F4 goes to the active window, the settings window just shown; closing only hides it.
  display.x('xdotool', ['key', 'alt+F4']);
  await sleep(5000);
  await measure('idle after the settings window was shown and closed', idleGoal);
} finally {
  await program?.stop();
  home?.remove();
  await display.stop();
  await server.close();
}
