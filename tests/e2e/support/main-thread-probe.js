// How long the program's main thread is held. The engine answers its debugging endpoint's
// HTTP requests on the main thread (the toolkit's and the engine's UI thread are one), so
// requests sent back to back from here see every hold as a slow round trip. The pages are no
// probe: they share one renderer, which is busy with a large answer of its own.
//
// A slow round trip is a hold only where the main thread itself ran through it: on a small,
// busy machine it may just wait for a core. So each round also reads how long the main thread
// was on a core meanwhile (the kernel's count for the thread whose id is the process id).
import http from 'node:http';
import { readFileSync } from 'node:fs';

import { sleep } from '../harness.js';

/** Starts probing the main thread of a program from startProgram. */
export function startMainThreadProbe(program) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const get = () => new Promise((done, fail) => {
    http.get({ host: '127.0.0.1', port: program.port, path: '/json/version', agent }, (response) => {
      response.resume();
      response.on('end', done);
    }).on('error', fail);
  });
  const pid = program.child.pid;
  const state = { stop: false, longest: 0, busiest: 0, rounds: 0, error: null };
  const running = (async () => {
    while (!state.stop) {
      const began = performance.now();
      const ranBefore = mainThreadRunMs(pid);
      try {
        await get();
      } catch (e) {
        state.error = e;
        return;
      }
      const took = performance.now() - began;
      const ran = mainThreadRunMs(pid) - ranBefore;
      state.rounds += 1;
      state.longest = Math.max(state.longest, took);
      state.busiest = Math.max(state.busiest, ran);
      await sleep(2);
    }
  })();
  return {
    /** Forgets what was seen so far. */
    reset() { state.longest = 0; state.busiest = 0; state.rounds = 0; },
    /**
     * { longest, busiest, rounds } since the start or the last reset: the longest round trip
     * (ms), and the most the main thread ran within one round trip (ms).
     */
    read() {
      if (state.error) throw state.error;
      return { longest: state.longest, busiest: state.busiest, rounds: state.rounds };
    },
    async stop() {
      state.stop = true;
      await running;
      agent.destroy();
    },
  };
}

/** How long (ms) the main thread of process `pid` has been on a core, from the kernel's count. */
function mainThreadRunMs(pid) {
  try {
    // Nanoseconds on a core, then waiting, then time slices.
    return Number(readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ')[0]) / 1e6;
  } catch {
    // Without scheduler statistics: user and system time in clock ticks (fields 14 and 15).
    const fields = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ');
    return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
  }
}

/** A feed of about `bytes` bytes, with non-ASCII text and characters that JSON escapes. */
export function largeFeed(bytes) {
  const event = (i) => `BEGIN:VEVENT\r\nUID:event-${i}@example\r\nDTSTART:20250101T090000Z\r\n`
    + `SUMMARY:Riunione settimanale – città "${i}"\\, sala\r\nDESCRIPTION:https://meet.google.com/abc-defg-hij\r\n`
    + 'END:VEVENT\r\n';
  const parts = ['BEGIN:VCALENDAR\r\nVERSION:2.0\r\n'];
  let size = parts[0].length;
  for (let i = 0; size < bytes; i++) {
    parts.push(event(i));
    size += parts[parts.length - 1].length;
  }
  parts.push('END:VCALENDAR\r\n');
  return parts.join('');
}

/** A route for startFeedServer that sends `text` as bytes encoded once, not per request. */
export function bytesRoute(text) {
  const bytes = Buffer.from(text, 'utf8');
  return (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/calendar; charset=utf-8', 'Content-Length': bytes.length });
    res.end(bytes);
  };
}
