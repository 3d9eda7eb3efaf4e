// The program serves its pages from the embedded table and its bridge reaches the host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { launch, waitFor } from './harness.js';
import { startFeedServer, feed } from './support/feed-server.js';

let run;
before(async () => {
  run = await launch({ settings: { settings: { calendars: [{ id: 'c', name: 'x', icalUrl: 'https://127.0.0.1:1/x.ics', character: 'ufo', enabled: false }] } } });
});
after(async () => { await run?.stop(); });

test('both pages come from the embedded table with their scripts and style sheets', async () => {
  for (const [page, title] of [['index.html', 'Orvandel — Impostazioni'], ['overlay.html', 'Orvandel Overlay']]) {
    const client = await run.program.page(page);
    await waitFor(() => client.evaluate('document.readyState === "complete"'), { what: `${page} loaded` });
    const facts = await client.evaluate(`(async () => {
      const script = document.querySelector('script[type=module]');
      const sheet = document.querySelector('link[rel=stylesheet]');
      const module = await import(script.src).then(() => true, (e) => String(e));
      const types = {};
      for (const path of [new URL(script.src).pathname, new URL(sheet.href).pathname, '/favicon.ico', '/assets/']) {
        // XMLHttpRequest: this engine's fetch() refuses custom schemes.
        types[path] = await new Promise((done) => {
          const xhr = new XMLHttpRequest();
          xhr.open('GET', path);
          xhr.onload = () => done(xhr.getResponseHeader('content-type'));
          xhr.onerror = () => done('error');
          xhr.send();
        });
      }
      return {
        origin: location.origin, title: document.title, module, types,
        rules: [...document.styleSheets].reduce((n, s) => n + s.cssRules.length, 0),
        bridge: typeof window.__host?.invoke,
      };
    })()`);
    assert.equal(facts.title, title);
    assert.equal(facts.origin, 'orvandel://app');
    assert.equal(facts.module, true, 'the page script runs as a module');
    assert.ok(facts.rules > 0, 'the style sheet applies');
    assert.equal(facts.bridge, 'function');
    const [scriptPath, sheetPath] = Object.keys(facts.types);
    assert.match(scriptPath, /^\/assets\/(main|overlay)-[\w-]{8}\.js$/);
    assert.equal(facts.types[scriptPath], 'text/javascript');
    assert.equal(facts.types[sheetPath], 'text/css');
    assert.equal(facts.types['/favicon.ico'], 'text/html');
    assert.equal(facts.types['/assets/'], 'text/html');
  }
});

test('the overlay\'s scripts name the reader worker, which the table serves as a script', async () => {
  const overlay = await run.program.page('overlay.html');
  await waitFor(() => overlay.evaluate('document.readyState === "complete"'), { what: 'overlay.html loaded' });
  const facts = await overlay.evaluate(`(async () => {
    // XMLHttpRequest: this engine's fetch() refuses custom schemes.
    const get = (path) => new Promise((done) => {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', path);
      xhr.onload = () => done({ type: xhr.getResponseHeader('content-type'), text: xhr.responseText });
      xhr.onerror = () => done({ type: 'error', text: '' });
      xhr.send();
    });
    const sources = [...document.querySelectorAll('script[type=module], link[rel=modulepreload]')]
      .map((e) => new URL(e.src || e.href).pathname);
    const texts = await Promise.all(sources.map(async (path) => (await get(path)).text));
    const names = [...new Set(texts.join('\\n').match(/\\/assets\\/reader-worker-[\\w-]{8}\\.js/g) ?? [])];
    const worker = names.length === 1 ? await get(names[0]) : null;
    return { names, type: worker?.type, html: worker ? /^\\s*</.test(worker.text) : null };
  })()`);
  assert.equal(facts.names.length, 1, `one worker named: ${facts.names}`);
  assert.equal(facts.type, 'text/javascript');
  assert.equal(facts.html, false, 'the worker script itself, not the fallback page');
});

test('an unknown host command is answered "Command nope not found"', async () => {
  const client = await run.program.page('index.html');
  const answer = await client.evaluate(`window.__host.invoke('nope', {}).then(() => 'resolved', (e) => e)`);
  assert.equal(answer, 'Command nope not found');
});

test('an event emitted by one page reaches a listener on the other window', async () => {
  const overlay = await run.program.page('overlay.html');
  const main = await run.program.page('index.html');
  await overlay.evaluate(`window.__heard = []; window.__host.listen('e2e-ping', (e) => window.__heard.push(e)).then(() => true)`);
  await main.evaluate(`window.__host.emitTo('overlay', 'e2e-ping', { n: 1 }).then(() => window.__host.emit('e2e-ping'))`);
  const heard = await waitFor(async () => {
    const h = await overlay.evaluate('window.__heard');
    return h.length === 2 ? h : null;
  }, { what: 'both events' });
  assert.deepEqual(heard, [{ event: 'e2e-ping', payload: { n: 1 } }, { event: 'e2e-ping', payload: null }]);
});

test('a store key set and saved by a page stands in the file', async () => {
  const main = await run.program.page('index.html');
  await main.evaluate(`(async () => {
    await window.__host.call('store', 'load', { path: 'settings.json' });
    await window.__host.call('store', 'set', { path: 'settings.json', key: 'e2eKey', value: { ok: true } });
    await window.__host.call('store', 'save', { path: 'settings.json' });
  })()`);
  const text = readFileSync(run.home.settingsFile, 'utf8');
  assert.deepEqual(JSON.parse(text).e2eKey, { ok: true });
  assert.ok(!text.endsWith('\n'));
});

test('a page cannot reach an operation outside its grant', async () => {
  const main = await run.program.page('index.html');
  const answer = await main.evaluate(`window.__host.call('window', 'set_size', { width: 10, height: 10 }).then(() => 'resolved', (e) => e)`);
  assert.match(answer, /window\.set_size/);
});

test('a page downloads a local feed with fetch_ical and receives its text', async () => {
  const text = feed([{ uid: 'e2e', start: Date.now() + 3600000, summary: 'Città ☎' }]);
  const server = await startFeedServer({ '/feed.ics': text });
  try {
    const overlay = await run.program.page('overlay.html');
    const answer = await overlay.evaluate(`window.__host.invoke('fetch_ical', { url: ${JSON.stringify(server.url('/feed.ics'))} })`);
    assert.equal(answer, text);
    const refused = await overlay.evaluate(`window.__host.invoke('fetch_ical', { url: 'ftp://127.0.0.1/x' }).then(() => 'resolved', (e) => e)`);
    assert.equal(typeof refused, 'string');
    assert.doesNotMatch(refused, /127\.0\.0\.1/);
  } finally {
    await server.close();
  }
});

test('the overlay page may start sounds without a user gesture', async () => {
  const overlay = await run.program.page('overlay.html');
  const state = await overlay.evaluate(`(async () => {
    const context = new AudioContext();
    if (context.state !== 'running') await Promise.race([context.resume(), new Promise((r) => setTimeout(r, 1000))]);
    const state = context.state;
    await context.close();
    return state;
  })()`);
  assert.equal(state, 'running');
});
