// How much later the first sound of a flight starts because the shared audio context was
// suspended while quiet and has to resume: from the sound's request until the context's clock
// moves again (and, apart, until resume() settles).
//   node bench/sound_resume.mjs
// Needs a built program (ORVANDEL_BINARY or build/orvandel) and Xvfb.
import { launch, waitFor, sleep } from '../tests/e2e/harness.js';
import { startFeedServer, feed } from '../tests/e2e/support/feed-server.js';
import { recordFlights } from '../tests/e2e/support/flight-recorder.js';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const server = await startFeedServer({ '/empty.ics': feed([]) });
const run = await launch({
  settings: {
    settings: {
      calendars: [{ id: 'c', name: 'x', icalUrl: server.url('/empty.ics'), character: 'ufo', enabled: true }],
      soundEnabled: true, escalationEnabled: true, speedFactor: 1,
    },
  },
});
try {
  await waitFor(() => server.requests.length > 0, { what: 'the first refresh' });
  const overlay = await run.program.page('overlay.html');
  // Watch the page's context from outside: which one it is, and every resume it is asked for,
  // timed until it settles and until the context's clock moves on.
  await overlay.evaluate(`(() => {
    window.__resumes = [];
    const proto = AudioContext.prototype;
    const make = proto.createOscillator;
    proto.createOscillator = function (...a) { window.__context = this; return make.apply(this, a); };
    const resume = proto.resume;
    proto.resume = function (...a) {
      const started = performance.now();
      const from = this.currentTime;
      const entry = { settled: null, moving: null };
      window.__resumes.push(entry);
      const poll = () => {
        if (this.currentTime > from) entry.moving = performance.now() - started;
        else setTimeout(poll, 1);
      };
      poll();
      const p = resume.apply(this, a);
      p.then(() => { entry.settled = performance.now() - started; });
      return p;
    };
    return true;
  })()`);
  await overlay.evaluate(recordFlights);

  const flight = async () => {
    await overlay.evaluate(`window.__host.emitTo('overlay', 'demo-flight', { character: 'ufo' }).then(() => true)`);
    await waitFor(() => overlay.evaluate('window.__flying === true'), { interval: 20, what: 'the flight' });
    await waitFor(() => overlay.evaluate('window.__flying === false'), { timeout: 60000, interval: 100, what: 'the end' });
  };
  const suspended = () => waitFor(() => overlay.evaluate('window.__context?.state === "suspended"'),
    { timeout: 20000, interval: 100, what: 'the context to be suspended' });

  // The first flight makes the context; the second (a hover) starts its sweep on the suspended one.
  await flight();
  await suspended();
  await flight();
  const [real] = await overlay.evaluate('window.__resumes');
  await suspended();

  // More samples of the same step, asked of the page's context directly.
  const direct = [];
  for (let i = 0; i < 7; i++) {
    await sleep(1000);
    await overlay.evaluate('window.__resumes = []; window.__context.resume(); true');
    await waitFor(() => overlay.evaluate('window.__resumes[0]?.moving !== null && window.__resumes[0]?.settled !== null'),
      { interval: 10, what: 'the resume' });
    direct.push((await overlay.evaluate('window.__resumes'))[0]);
    await overlay.evaluate('window.__context.suspend().then(() => true)');
  }
  const fmt = (xs) => xs.map((x) => x.toFixed(1)).join(', ');
  console.log(`first sound of a flight on the suspended context: clock moving after ${real?.moving?.toFixed(1)} ms, `
    + `resume settled after ${real?.settled?.toFixed(1)} ms (goal under 50 ms)`);
  console.log(`resume alone, ${direct.length} times: clock moving after median ${median(direct.map((d) => d.moving)).toFixed(1)} ms `
    + `(${fmt(direct.map((d) => d.moving))}), settled after median ${median(direct.map((d) => d.settled)).toFixed(1)} ms`);
} finally {
  await run.stop();
  await server.close();
}
