// What the open settings window costs per second of CPU (whole program, % of one core), with
// the header scene as built, with one 1-px dot twinkling and nothing else moving, and with
// nothing moving: the middle figure is what any motion at all costs in this window, the price
// of drawing a frame, before the header's own share.
//   node bench/settings_frame_cost.mjs [seconds per state, default 20]
// Needs a built program (ORVANDEL_BINARY or build/orvandel), Xvfb, openbox and trayer. The
// states are set by a style sheet put in through the debugging port, which costs a little of
// its own; compare the states with each other, and bench/idle_and_start.mjs for the program
// as a user runs it.
import { startDisplay, freshHome, startProgram, sleep } from '../tests/e2e/harness.js';
import { chooseTrayItem } from '../tests/e2e/support/tray-menu.js';
import { cpuSeconds } from './process-tree.mjs';

const seconds = Number(process.argv[2] ?? 20);
const paused = '*, *::before, *::after { animation-play-state: paused !important; }';
const states = {
  'header scene as built': '',
  'one 1-px dot twinkling, nothing else moving': `${paused}
    body::after { content: ""; position: fixed; left: 0; top: 0; width: 1px; height: 1px; background: #fff;
      animation: twinkle 3.4s ease-in-out infinite !important; animation-play-state: running !important; }`,
  'nothing moving': paused,
};

const display = await startDisplay({ windowManager: true, tray: true });
const home = freshHome({ settings: { settings: { calendars: [] } } });
let program;
try {
  program = await startProgram({ display, home, waitForPages: [] });
  const main = await program.page('index.html');
  await chooseTrayItem(display, 'settings');
  await sleep(3000);
  for (const [name, css] of Object.entries(states)) {
    await main.evaluate(`(() => {
      let sheet = document.getElementById('bench-state');
      if (!sheet) { sheet = document.createElement('style'); sheet.id = 'bench-state'; document.head.append(sheet); }
      sheet.textContent = ${JSON.stringify(css)};
      return true;
    })()`);
    await sleep(2000);
    const cpu0 = cpuSeconds(program.child.pid);
    const t0 = performance.now();
    await sleep(seconds * 1000);
    const cpu = ((cpuSeconds(program.child.pid) - cpu0) / ((performance.now() - t0) / 1000)) * 100;
    console.log(`settings window open, ${name}: CPU ${cpu.toFixed(1)} % of one core`);
  }
} finally {
  await program?.stop();
  home.remove();
  await display.stop();
}
