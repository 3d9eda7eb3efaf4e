// How long the program's main thread is held. The engine answers its debugging endpoint's
// HTTP requests on the main thread (the toolkit's and the engine's UI thread are one), so
// requests sent back to back from here see every hold as a slow round trip. The pages are no
// probe: they share one renderer, which is busy with a large answer of its own.
import http from 'node:http';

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
  const state = { stop: false, longest: 0, rounds: 0, error: null };
  const running = (async () => {
    while (!state.stop) {
      const began = performance.now();
      try {
        await get();
      } catch (e) {
        state.error = e;
        return;
      }
      const took = performance.now() - began;
      state.rounds += 1;
      state.longest = Math.max(state.longest, took);
      await sleep(2);
    }
  })();
  return {
    /** Forgets what was seen so far. */
    reset() { state.longest = 0; state.rounds = 0; },
    /** { longest (ms), rounds } since the start or the last reset. */
    read() {
      if (state.error) throw state.error;
      return { longest: state.longest, rounds: state.rounds };
    },
    async stop() {
      state.stop = true;
      await running;
      agent.destroy();
    },
  };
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
