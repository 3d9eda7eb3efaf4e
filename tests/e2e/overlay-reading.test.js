// The overlay reads its calendars in a module worker that the embedded table serves.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { launch, waitFor } from './harness.js';
import { startFeedServer, feed } from './support/feed-server.js';
import { collectConsoles } from './support/page-console.js';

test('the overlay reads every feed in its worker; a feed that fails writes one line and the other flies', { timeout: 120000 }, async () => {
  const start = Date.now() + 75000;
  const good = feed([{ uid: 'lettore', start, summary: 'Call letta dal lettore' }]);
  // A rule value that the reader refuses fails the whole feed.
  const broken = feed([{ uid: 'rotto', start, summary: 'Mai letta' }]).replace('END:VEVENT', 'RRULE:FREQ=SETTIMANALE\r\nEND:VEVENT');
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
  const run = await launch({ settings });
  try {
    const consoles = await collectConsoles(run.program);
    const overlay = await run.program.page('overlay.html');
    const { client } = overlay;
    const attached = [];
    client.on('Target.attachedToTarget', ({ sessionId, targetInfo }) => attached.push({ sessionId, ...targetInfo }));
    await client.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: false, flatten: true });
    const worker = await waitFor(() => attached.find((t) => t.type === 'worker'), { what: 'the reader worker' });
    assert.match(worker.url, /^orvandel:\/\/app\/assets\/reader-worker-[\w-]{8}\.js$/);
    const inWorker = async (expression) => {
      const r = await client.send('Runtime.evaluate', { expression, returnByValue: true }, worker.sessionId);
      assert.equal(r.exceptionDetails, undefined, JSON.stringify(r.exceptionDetails));
      return r.result.value;
    };
    // importScripts refuses to run in a module worker only.
    assert.equal(await inWorker(`(() => { try { importScripts(); return 'classic'; }
      catch (e) { return e instanceof TypeError ? 'module' : String(e); } })()`), 'module');

    // The next refresh hands both feeds to the worker.
    await inWorker(`self.__read = []; self.addEventListener('message', (e) => self.__read.push(e.data.text)); true`);
    const requests = server.requests.length;
    await overlay.evaluate(`window.__host.emitTo('overlay', 'settings-changed').then(() => true)`);
    const read = await waitFor(async () => {
      const texts = await inWorker('self.__read');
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
    await run.stop();
    await server.close();
  }
});
