// Both pages read calendar feeds in a module worker that the embedded table serves.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { readFileSync } from 'node:fs';

import { launch, waitFor } from './harness.js';
import { startFeedServer, feed } from './support/feed-server.js';
import { collectConsoles } from './support/page-console.js';
import { click } from './support/page-input.js';
import { rendererPids } from './support/renderer-process.js';
import { manyRulesFeed } from '../../bench/costly_feeds.mjs';

const workerUrl = /^orvandel:\/\/app\/assets\/reader-worker-[\w-]{8}\.js$/;

/** The workers a page starts from now on (and those it runs already), reached over the page's client. */
async function watchWorkers(page) {
  const attached = [];
  page.client.on('Target.attachedToTarget', ({ sessionId, targetInfo }) => attached.push({ sessionId, ...targetInfo }));
  await page.client.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: false, flatten: true });
  return {
    async reader() {
      const worker = await waitFor(() => attached.find((t) => t.type === 'worker'), { timeout: 30000, what: 'the reader worker' });
      assert.match(worker.url, workerUrl);
      return {
        async evaluate(expression) {
          const r = await page.client.send('Runtime.evaluate', { expression, returnByValue: true }, worker.sessionId);
          assert.equal(r.exceptionDetails, undefined, JSON.stringify(r.exceptionDetails));
          return r.result.value;
        },
        // importScripts refuses to run in a module worker only.
        kind() {
          return this.evaluate(`(() => { try { importScripts(); return 'classic'; }
            catch (e) { return e instanceof TypeError ? 'module' : String(e); } })()`);
        },
      };
    },
    count: () => attached.filter((t) => t.type === 'worker').length,
  };
}

// A rule value that the reader refuses fails the whole feed.
const refused = (events) => feed(events).replace('END:VEVENT', 'RRULE:FREQ=SETTIMANALE\r\nEND:VEVENT');

test('the overlay reads every feed in its worker; a feed that fails writes one line and the other flies', { timeout: 120000 }, async () => {
  const start = Date.now() + 75000;
  const good = feed([{ uid: 'lettore', start, summary: 'Call letta dal lettore' }]);
  const broken = refused([{ uid: 'rotto', start, summary: 'Mai letta' }]);
  const server = await startFeedServer({ '/rotto.ics': broken, '/buono.ics': good });
  const settings = {
    settings: {
      calendars: [
        { id: 'r', name: 'Rotto', icalUrl: server.url('/rotto.ics'), character: 'ufo', enabled: true },
        { id: 'b', name: 'Buono', icalUrl: server.url('/buono.ics'), character: 'ufo', enabled: true },
      ],
      reminders: [1], soundEnabled: false,
    },
  };
  // A launch that fails still closes the server, or this file's process would never end.
  let run;
  try {
    run = await launch({ settings });
    const consoles = await collectConsoles(run.program);
    const overlay = await run.program.page('overlay.html');
    const worker = await (await watchWorkers(overlay)).reader();
    assert.equal(await worker.kind(), 'module');

    // The next refresh hands both feeds to the worker.
    await worker.evaluate(`self.__read = []; self.addEventListener('message', (e) => self.__read.push(e.data.text)); true`);
    const requests = server.requests.length;
    await overlay.evaluate(`window.__host.emitTo('overlay', 'settings-changed').then(() => true)`);
    const read = await waitFor(async () => {
      const texts = await worker.evaluate('self.__read');
      return texts.length === 2 ? texts : null;
    }, { what: 'the worker reading both feeds' });
    assert.deepEqual([...read].sort(), [broken, good].sort());
    assert.equal(server.requests.length, requests + 2);

    // The good calendar's call flies at its due time; the broken one wrote its line at each refresh.
    await waitFor(() => overlay.evaluate(`document.querySelector('#stage').textContent.includes('Call letta dal lettore')`),
      { timeout: 40000, interval: 200, what: 'the flight of the good call' });
    const failures = consoles.lines().filter((line) => line.includes('fallito'));
    assert.ok(failures.length >= 2, failures.join('\n'));
    for (const line of failures) {
      assert.match(line, /^overlay\.html: console\.error: Aggiornamento calendario «Rotto» fallito: Error: \S/);
      assert.doesNotMatch(line, /Lettore dei calendari non disponibile/);
    }
    await consoles.close();
  } finally {
    await run?.stop();
    await server.close();
  }
});

test('the settings page verifies a feed in its worker, and shows a feed that fails as an error', { timeout: 60000 }, async () => {
  const start = Date.now() + 3 * 3_600_000;
  const server = await startFeedServer({
    '/buono.ics': feed([{ uid: 'v', start, summary: 'Verificata nel lettore' }]),
    '/rotto.ics': refused([{ uid: 'r', start, summary: 'Mai letta' }]),
  });
  const settings = {
    settings: {
      calendars: [
        { id: 'b', name: 'Buono', icalUrl: server.url('/buono.ics'), character: 'ufo', enabled: false },
        { id: 'r', name: 'Rotto', icalUrl: server.url('/rotto.ics'), character: 'cat', enabled: false },
      ],
    },
  };
  // A launch that fails still closes the server, or this file's process would never end.
  let run;
  try {
    run = await launch({ settings });
    const main = await run.program.page('index.html');
    await waitFor(() => main.evaluate(`document.querySelectorAll('.cal-verify').length === 2`), { what: 'both rows' });
    const workers = await watchWorkers(main);
    const verify = async (n) => {
      const row = `#calendar-list .calendar-row:nth-child(${n})`;
      await click(main, `${row} .cal-verify`);
      return waitFor(() => main.evaluate(`(() => {
        const row = document.querySelector(${JSON.stringify(row)});
        const line = row.querySelector('.cal-result').textContent;
        return !row.querySelector('.cal-verify').disabled && line !== 'Verifica in corso…' ? line : null;
      })()`), { what: 'the verification result' });
    };
    assert.match(await verify(1), /^✓ 1 eventi in 7 giorni\. Primo: «Verificata nel lettore» /);
    const worker = await workers.reader();
    assert.equal(await worker.kind(), 'module');
    await worker.evaluate(`self.__read = []; self.addEventListener('message', (e) => self.__read.push(e.data.text.length)); true`);
    const line = await verify(2);
    assert.match(line, /^Errore: \S/);
    assert.doesNotMatch(line, /Lettore dei calendari non disponibile/);
    assert.equal((await worker.evaluate('self.__read')).length, 1, 'the second verify went to the same worker');
    assert.equal(workers.count(), 1);
  } finally {
    await run?.stop();
    await server.close();
  }
});

// CPU seconds the program's renderer (both pages and their worker) has used so far.
function rendererCpu(program) {
  let ticks = 0;
  for (const pid of rendererPids(program.child.pid)) {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    ticks += Number(fields[11]) + Number(fields[12]);
  }
  return ticks / 100;
}

test('a heavy feed read before a normal one fails by itself, soon, and the normal calendar\'s final card shows on time', { timeout: 180000 }, async () => {
  const launched = Date.now();
  const start = launched + 135000;
  const heavy = manyRulesFeed();
  const normal = feed([{ uid: 'standup', start, summary: 'Standup di squadra', description: 'Entra: https://meet.google.com/abc-defg-hij' }]);
  // The normal feed answers once the test lets it, so that the worker gets the heavy one first.
  let release;
  let released = new Promise((resolve) => { release = resolve; });
  const server = await startFeedServer({
    '/pesante.ics': heavy,
    '/lavoro.ics': (req, res) => released.then(() => {
      res.writeHead(200, { 'Content-Type': 'text/calendar; charset=utf-8' });
      res.end(normal);
    }),
  });
  const settings = {
    settings: {
      calendars: [
        { id: 'p', name: 'Pesante', icalUrl: server.url('/pesante.ics'), character: 'cat', enabled: true },
        { id: 'l', name: 'Lavoro', icalUrl: server.url('/lavoro.ics'), character: 'ufo', enabled: true },
      ],
      reminders: [1], soundEnabled: false, escalationEnabled: true, speedFactor: 1,
    },
  };
  const run = await launch({ settings, displayOptions: { windowManager: true } });
  try {
    const consoles = await collectConsoles(run.program);
    const failures = () => consoles.lines().filter((line) => line.includes('fallito'));
    const overlay = await run.program.page('overlay.html');
    const workers = await watchWorkers(overlay);
    // The worker starts with its first read: the heavy feed's.
    const worker = await workers.reader();
    release();
    const cpuFrom = rendererCpu(run.program);
    const cpuAt = Date.now();

    // A tick every 5 s, and the UFO's card comes with its approach.
    const due = start - 60000;
    const card = await waitFor(() => overlay.evaluate(`(() => {
      const title = document.querySelector('#stage .card-title');
      return document.querySelector('#stage .abduct-card') && title ? { at: Date.now(), title: title.textContent } : null;
    })()`), { timeout: due - Date.now() + 15000, interval: 200, what: 'the normal calendar\'s final card' })
      .catch((error) => { throw new Error(`${error.message}; console:\n${failures().join('\n')}`); });
    const lateness = card.at - due;
    const cpu = rendererCpu(run.program) - cpuFrom;
    console.log(`the final card shown ${lateness} ms after its due time (${card.at - launched} ms after the launch); `
      + `renderer CPU ${cpu.toFixed(1)} s in ${((card.at - cpuAt) / 1000).toFixed(0)} s`);
    assert.equal(card.title, 'Standup di squadra');
    assert.ok(lateness > -1000 && lateness < 10000, `shown ${lateness} ms after the due time`);

    // One more refresh, timed in the worker, idle by now: each read's answer is written down
    // right after it is made (this listener comes after the reader's).
    released = new Promise((resolve) => { release = resolve; });
    await worker.evaluate(`self.__reads = [];
      self.addEventListener('message', (e) => self.__reads.push({ size: e.data.text.length, at: Date.now() }));
      true`);
    const asked = Date.now();
    await overlay.evaluate(`window.__host.emitTo('overlay', 'settings-changed').then(() => true)`);
    const reads = await waitFor(async () => {
      const r = await worker.evaluate('self.__reads');
      if (r.length === 1) release();
      return r.length === 2 ? r : null;
    }, { timeout: 70000, interval: 200, what: 'the worker answering both feeds' });
    assert.deepEqual(reads.map((r) => r.size), [heavy.length, normal.length]);
    // The heavy read began once its download was in, after its request.
    const requested = server.requestsFor('/pesante.ics').filter((r) => r.at >= asked)[0].at;
    console.log(`the heavy feed held the worker at most ${reads[0].at - requested} ms (from its request to its answer)`);

    assert.ok(failures().length >= 2, failures().join('\n'));
    for (const line of failures()) {
      assert.equal(line, 'overlay.html: console.error: Aggiornamento calendario «Pesante» fallito: Error: Feed iCal troppo complesso da leggere');
    }
    await consoles.close();
  } finally {
    await run.stop();
    await server.close();
  }
});
