// Reliability of the running program: a calendar's secret address never leaks, a killed program
// never leaves a broken settings file, and nothing from another origin reaches the host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { lstatSync, readdirSync, readFileSync, watch } from 'node:fs';
import { join } from 'node:path';

import { launch, startDisplay, freshHome, startProgram, waitFor, sleep } from './harness.js';
import { startFeedServer, feed, makeCertificate, closedPort } from './support/feed-server.js';
import { collectConsoles } from './support/page-console.js';
import { click, paste } from './support/page-input.js';
import { SAVED } from './support/settings-window.js';

const NOT_A_FEED = "⚠️ L'URL risponde ma non è un feed iCal: serve l'«Indirizzo segreto in formato iCal» (finisce con basic.ics).";

/** Ends what a test started, latest first, whatever happened. */
function stopper(t) {
  const stops = [];
  t.after(async () => {
    for (const stop of stops.reverse()) await Promise.resolve().then(stop).catch(() => {});
  });
  return (stop) => stops.push(stop);
}

/** Every regular file below `folder`, with its path. */
function filesBelow(folder) {
  const out = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    const info = lstatSync(path);
    if (info.isDirectory()) out.push(...filesBelow(path));
    else if (info.isFile()) out.push(path);
  }
  return out;
}

/** Whether the bytes hold one of the texts, as UTF-8 or as UTF-16 (the engine keeps both). */
function holdsAny(bytes, texts) {
  return texts.some((text) => bytes.includes(Buffer.from(text, 'utf8')) || bytes.includes(Buffer.from(text, 'utf16le')));
}

test('a calendar address meets every download failure and appears in no output, console or file', { timeout: 120000 }, async (t) => {
  const stopLater = stopper(t);
  const pathToken = `canarypath${randomBytes(6).toString('hex')}`;
  const queryToken = `canaryquery${randomBytes(6).toString('hex')}`;
  const tokens = [pathToken, queryToken];
  const secretPath = (kind) => `/calendar/ical/${kind}/private-${pathToken}/basic.ics`;
  const secret = (origin, kind) => `${origin}${secretPath(kind)}?token=${queryToken}&k=${kind}`;

  const trusted = makeCertificate();
  stopLater(() => trusted.remove());
  const untrusted = makeCertificate();
  stopLater(() => untrusted.remove());
  const closed = await closedPort();

  const routes = {
    [secretPath('error')]: (req, res) => { res.writeHead(500); res.end('boom'); },
    [secretPath('loop')]: (req, res) => { res.writeHead(302, { Location: req.url }); res.end(); },
    [secretPath('ftp')]: (req, res) => {
      res.writeHead(302, { Location: secret(`ftp://127.0.0.1:${closed}`, 'ftp') });
      res.end();
    },
    [secretPath('cut')]: (req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/calendar', 'Content-Length': '100000' });
      res.write('BEGIN:VCALENDAR\r\nVERSION:2.0\r\n');
      setTimeout(() => res.socket.destroy(), 50);
    },
    [secretPath('page')]: { body: '<!DOCTYPE html><title>Accedi</title>' },
  };
  const plain = await startFeedServer(routes);
  stopLater(() => plain.close());
  const good = await startFeedServer({ [secretPath('ok')]: feed([]) }, { tls: trusted });
  stopLater(() => good.close());
  const bad = await startFeedServer({ [secretPath('untrusted')]: feed([]) }, { tls: untrusted });
  stopLater(() => bad.close());

  // Each class of failure, and one feed that works, with what the verify button shows for it.
  const cases = [
    ['scheme', secret(`ftp://127.0.0.1:${closed}`, 'scheme'), 'Errore: URL non valido: deve iniziare con https://'],
    ['builder', secret('http://127.0.0.1:99999', 'builder'), 'Errore: builder error'],
    ['refused', secret(`http://127.0.0.1:${closed}`, 'refused'), 'Errore: error sending request'],
    ['notfound', secret(plain.origin, 'notfound'), 'Errore: HTTP 404 Not Found'],
    ['error', secret(plain.origin, 'error'), 'Errore: HTTP 500 Internal Server Error'],
    ['loop', secret(plain.origin, 'loop'), 'Errore: error following redirect'],
    ['ftp', secret(plain.origin, 'ftp'), 'Errore: builder error'],
    ['untrusted', secret(bad.origin, 'untrusted'), 'Errore: error sending request'],
    ['cut', secret(plain.origin, 'cut'), 'Errore: error decoding response body'],
    ['page', secret(plain.origin, 'page'), NOT_A_FEED],
    ['ok', secret(good.origin, 'ok'), 'Feed valido, ma nessun evento nei prossimi 7 giorni.'],
  ];
  // The overlay writes a line for a failed download; a text that is no feed just has no events.
  const failing = cases.filter(([kind]) => kind !== 'page' && kind !== 'ok').map(([kind]) => kind);

  const display = await startDisplay();
  stopLater(() => display.stop());
  const home = freshHome();
  stopLater(() => home.remove());
  const env = { SSL_CERT_FILE: trusted.certFile };
  const outputs = [];
  const consoleLines = [];

  // First run: every address through the settings page's verify button, then saved.
  const first = await startProgram({ display, home, env });
  stopLater(() => first.stop());
  const firstConsoles = await collectConsoles(first);
  stopLater(() => firstConsoles.close());
  const main = await first.page('index.html');
  await waitFor(() => main.evaluate(`document.visibilityState === 'visible'`), { what: 'the settings page started' });

  for (const [i, [kind, address, expected]] of cases.entries()) {
    const row = `#calendar-list .calendar-row:nth-child(${i + 1})`;
    await click(main, '#add-calendar');
    await paste(main, `${row} .cal-name`, `Caso ${kind}`);
    await paste(main, `${row} .cal-url`, address);
    await click(main, `${row} .cal-verify`);
    const line = await waitFor(() => main.evaluate(`(() => {
      const row = document.querySelector(${JSON.stringify(row)});
      const line = row.querySelector('.cal-result').textContent;
      return !row.querySelector('.cal-verify').disabled && line !== 'Verifica in corso…' ? line : null;
    })()`), { timeout: 20000, what: `the verification of ${kind}` });
    assert.equal(line, expected, kind);
  }
  assert.equal(plain.requestsFor(secretPath('loop')).length, 11, 'ten redirects followed, the eleventh refused');

  const fetchesBefore = plain.requests.length + good.requests.length;
  await click(main, '#save');
  await waitFor(async () => (await main.evaluate(`document.getElementById('save-result').textContent`)) === SAVED,
    { what: 'the save confirmed' });
  const refreshLines = (consoles) => consoles.lines().filter((l) => l.startsWith('overlay.html:') && l.includes('Aggiornamento calendario'));
  // The save makes the overlay refresh every calendar in the background.
  await waitFor(() => refreshLines(firstConsoles).length === failing.length, { timeout: 20000, what: 'the overlay refresh after the save' });
  for (const kind of failing) {
    assert.ok(refreshLines(firstConsoles).some((l) => l.includes(`«Caso ${kind}» fallito: `)), `a refresh line for ${kind}`);
  }
  assert.ok(plain.requests.length + good.requests.length > fetchesBefore, 'the overlay downloaded');
  await sleep(500);
  await first.stop();
  outputs.push(first.stdout, first.stderr);
  consoleLines.push(...firstConsoles.lines());
  await firstConsoles.close();

  // Second run: the overlay's refresh at start, with nobody at the settings window.
  const second = await startProgram({ display, home, env });
  stopLater(() => second.stop());
  const secondConsoles = await collectConsoles(second);
  stopLater(() => secondConsoles.close());
  await waitFor(() => refreshLines(secondConsoles).length === failing.length, { timeout: 20000, what: 'the overlay refresh at start' });
  await sleep(500);
  await second.stop();
  outputs.push(second.stdout, second.stderr);
  consoleLines.push(...secondConsoles.lines());
  await secondConsoles.close();

  // The search itself finds the tokens where they belong: in the store file.
  const store = readFileSync(home.settingsFile);
  assert.ok(holdsAny(store, [pathToken]) && holdsAny(store, [queryToken]), 'the store file holds the addresses');
  const saved = JSON.parse(store.toString('utf8')).settings.calendars.map((c) => c.icalUrl);
  assert.deepEqual(saved, cases.map(([, address]) => address));

  const leakingLines = [...outputs.join('\n').split('\n'), ...consoleLines].filter((l) => holdsAny(Buffer.from(l), tokens));
  const files = filesBelow(home.home).filter((f) => f !== home.settingsFile);
  const leakingFiles = files.filter((f) => holdsAny(readFileSync(f), tokens));
  const bytes = files.reduce((n, f) => n + lstatSync(f).size, 0);
  console.log(`${cases.length} addresses verified and refreshed twice: ${consoleLines.length} console lines, `
    + `${outputs.join('').split('\n').length} output lines and ${files.length} files (${bytes} bytes) searched; `
    + `${leakingLines.length} lines and ${leakingFiles.length} files hold the address`);
  assert.deepEqual(leakingLines, []);
  assert.deepEqual(leakingFiles, []);
});

// A settings object big enough that a kill can land in the middle of writing it. The pages get
// the same function as source text.
function payload(n) {
  return {
    calendars: Array.from({ length: 400 }, (_, i) => ({
      id: `cal-${i}`, name: `Calendario ${i} del salvataggio ${n}`,
      icalUrl: `https://127.0.0.1:9/calendar/ical/${i}/private-${n}/basic.ics`, character: 'ufo', enabled: false,
    })),
    reminders: [10, 5, 1], soundEnabled: true, escalationEnabled: true, speedFactor: 1, saveNumber: n,
  };
}

/** A small seeded generator, so that a failing run can be repeated with its seed. */
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let x = Math.imul(a ^ (a >>> 15), 1 | a);
    x = (x + Math.imul(x ^ (x >>> 7), 61 | x)) ^ x;
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };
}

/** Ids of every process below `pid`, read from /proc. */
function descendants(pid) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (p) => { for (const c of children.get(p) ?? []) { out.push(c); walk(c); } };
  walk(pid);
  return out;
}

function alive(pid) {
  try {
    return !/^\S+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));  // a zombie has ended
  } catch {
    return false;
  }
}

test('killing the program at random moments during 100 saves never leaves a settings file that does not parse', { timeout: 600_000 }, async (t) => {
  const stopLater = stopper(t);
  const seed = Number(process.env.ORVANDEL_E2E_SEED ?? Date.now() % 1e9);
  const next = random(seed);
  const display = await startDisplay();
  stopLater(() => display.stop());
  const home = freshHome({ settings: { settings: payload(0) } });
  stopLater(() => home.remove());

  const target = 100;
  let completed = 0;
  let lastCompleted = 0;
  let inFlight = null;
  let kills = 0;
  let checks = 0;
  let killsMidSave = 0;
  let killsWhileWriting = 0;
  let inFlightOnDisk = 0;
  let orphans = 0;

  /** The file parses and holds the last completed save, or the one the kill interrupted. */
  function checkFile() {
    const text = readFileSync(home.settingsFile, 'utf8');
    let stored;
    assert.doesNotThrow(() => { stored = JSON.parse(text); }, `settings.json parses after kill ${kills} (seed ${seed})`);
    const n = stored.settings?.saveNumber;
    assert.ok(n === lastCompleted || (inFlight !== null && n === inFlight),
      `the file holds save ${n}; the last completed was ${lastCompleted}, in flight ${inFlight} (seed ${seed})`);
    assert.deepEqual(stored.settings, payload(n));
    checks += 1;
    return n;
  }

  while (true) {
    const program = await startProgram({ display, home });
    stopLater(() => program.stop());
    const main = await program.page('index.html');
    // What this start read is the last save that reached the disk.
    const read = await main.evaluate(`(async () => {
      await __host.call('store', 'load', { path: 'settings.json' });
      return (await __host.call('store', 'get', { path: 'settings.json', key: 'settings' })).value;
    })()`);
    const onDisk = checkFile();
    assert.deepEqual(read, payload(onDisk), 'the next start reads what the file holds');
    if (onDisk !== lastCompleted) inFlightOnDisk += 1;
    lastCompleted = onDisk;
    inFlight = null;
    checks += 1;
    if (completed >= target) {
      await program.stop();
      break;
    }

    await main.evaluate(`window.__payload = ${payload}; true`);
    const engine = descendants(program.child.pid);
    let killed = false;
    const killNow = () => {
      if (killed) return;
      killed = true;
      program.child.kill('SIGKILL');
    };
    // Every other run is killed at a random moment; the others the instant the store touches
    // its folder (the file or a temporary one beside it), after a random number of saves.
    const whileWriting = kills % 2 === 1;
    const killAfter = Math.floor(next() * 600);
    const armAfter = Math.floor(next() * 6);
    let armed = false;
    const watcher = whileWriting ? watch(home.storeDir, () => {
      if (armed && !killed) {
        killsWhileWriting += 1;
        killNow();
      }
    }) : null;
    const timer = whileWriting ? null : setTimeout(killNow, killAfter);
    let savesThisRun = 0;
    // At most a fifth of the saves in one run, so that every seed makes at least five kills.
    while (!killed && completed < target && savesThisRun < target / 5) {
      const n = lastCompleted + 1;
      inFlight = n;
      armed = savesThisRun >= armAfter;
      try {
        await main.evaluate(`(async () => {
          await __host.call('store', 'set', { path: 'settings.json', key: 'settings', value: __payload(${n}) });
          await __host.call('store', 'save', { path: 'settings.json' });
        })()`);
      } catch {
        break;  // the kill came first: this save may or may not have reached the disk
      }
      // Answered: the file was written, even if the kill is already under way.
      lastCompleted = n;
      inFlight = null;
      completed += 1;
      savesThisRun += 1;
    }
    killNow();  // the saves may all be done before the kill was due
    clearTimeout(timer);
    watcher?.close();
    await program.child.exited;
    kills += 1;
    if (inFlight !== null) killsMidSave += 1;
    for (const c of program.clients) await c.close().catch(() => {});
    checkFile();
    // The engine's processes go with the program; any left over would hold its files.
    const left = await waitFor(() => engine.filter(alive).length === 0 || null, { what: 'the engine to end' })
      .then(() => [], () => engine.filter(alive));
    orphans += left.length;
    for (const pid of left) process.kill(pid, 'SIGKILL');
  }

  const leftovers = readdirSync(home.storeDir).filter((f) => f !== 'settings.json');
  console.log(`${completed} saves, ${kills} kills (${killsMidSave} during a save, ${killsWhileWriting} while the store `
    + `was writing, ${inFlightOnDisk} interrupted saves already on disk), ${checks} checks, `
    + `${orphans} engine processes outlived the program, `
    + `${leftovers.length} temporary files left in the store folder (seed ${seed})`);
  assert.ok(kills >= 5, `at least five kills (${kills})`);
  assert.equal(orphans, 0, 'no engine process outlives a killed program');
});

test('a page of another origin reaches no platform service', { timeout: 90000 }, async (t) => {
  const stopLater = stopper(t);
  // Reports what a frame of another origin can reach, to the page that holds it.
  const probe = `<!DOCTYPE html><script>
    const out = { origin: location.origin, host: typeof window.__host, qt: typeof window.qt };
    for (const [name, get] of [['parent', () => parent.__host], ['top', () => top.__host], ['parentQt', () => parent.qt]]) {
      try { out[name] = typeof get(); } catch (e) { out[name] = e.name; }
    }
    parent.postMessage(out, '*');
  </script>`;
  const server = await startFeedServer({
    '/away.html': { body: '<!DOCTYPE html><title>altrove</title>' },
    '/frame.html': { body: probe },
    // A click gives the frame the user activation that the engine wants before a frame may
    // navigate the page that holds it.
    '/breakout.html': { body: `<!DOCTYPE html><button id="go" style="position:fixed;inset:0">via</button><script>
      document.getElementById('go').onclick = () => {
        parent.postMessage('clicked', '*');
        top.location.href = ${JSON.stringify('/away.html')};
      };
    </script>` },
  });
  stopLater(() => server.close());
  const run = await launch({ settings: { settings: { calendars: [] } } });
  stopLater(() => run.stop());
  const away = server.url('/away.html');
  const awayRequests = () => server.requestsFor('/away.html').length;

  for (const name of ['index.html', 'overlay.html']) {
    const page = await run.program.page(name);
    await page.client.Page.enable();
    await waitFor(() => page.evaluate('document.readyState === "complete"'), { what: `${name} loaded` });
    await page.evaluate('window.__sameDocument = true');
    const intact = async (what) => {
      assert.equal(await page.evaluate('location.href'), `orvandel://app/${name}`, what);
      assert.equal(await page.evaluate('window.__sameDocument'), true, `${what}: the page was not replaced`);
    };

    // The engine asked to navigate the page elsewhere: refused before any request leaves.
    const outcomes = [];
    for (const url of [away, 'data:text/html,<title>altrove</title>', `orvandel://altrove/${name}`]) {
      const answer = await page.client.Page.navigate({ url });
      await sleep(300);
      await intact(`Page.navigate ${url}`);
      outcomes.push(`${url.split(':')[0]}: ${answer.errorText ?? 'no error'}`);
    }
    // The page's own script leaving, or opening a window: nothing happens.
    await page.evaluate(`location.href = ${JSON.stringify(away)}; true`);
    await sleep(300);
    await intact('location.href from the page');
    // A new window is never made: the one the engine hands the script is closed at once, unloaded.
    await page.evaluate(`window.__opened = window.open(${JSON.stringify(away)}); true`);
    await waitFor(() => page.evaluate('window.__opened === null || window.__opened.closed'), { timeout: 5000, what: 'the window closed' });
    outcomes.push('window.open: closed at once');
    await sleep(300);
    assert.equal(awayRequests(), 0, 'no request left for the other origin');
    assert.equal((await run.program.targets()).filter((x) => x.type === 'page').length, 2, 'no new page');

    // Frames of another origin: no bridge of their own and no way into the page's.
    for (const src of [server.url('/frame.html'), `data:text/html,${encodeURIComponent(probe)}`]) {
      const seen = await page.evaluate(`new Promise((done) => {
        const frame = document.createElement('iframe');
        addEventListener('message', function heard(e) {
          if (e.source !== frame.contentWindow) return;
          removeEventListener('message', heard);
          frame.remove();
          done(e.data);
        });
        frame.src = ${JSON.stringify(src)};
        document.body.append(frame);
        setTimeout(() => done('no answer'), 8000);
      })`);
      assert.deepEqual({ ...seen, origin: undefined }, { origin: undefined, host: 'undefined', qt: 'undefined',
        parent: 'SecurityError', top: 'SecurityError', parentQt: 'SecurityError' }, `a frame from ${src.slice(0, 30)}`);
      outcomes.push(`frame ${seen.origin}: __host ${seen.host}, qt ${seen.qt}, parent.__host ${seen.parent}`);
    }
    // A frame that, on a click, tries to take the whole page elsewhere.
    await page.evaluate(`new Promise((done) => {
      window.__frameSaid = [];
      addEventListener('message', (e) => { if (e.data === 'clicked') __frameSaid.push(e.data); });
      const frame = document.createElement('iframe');
      frame.id = 'breakout';
      frame.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:100px;z-index:99;pointer-events:auto;border:0';
      frame.onload = () => done(true);
      frame.src = ${JSON.stringify(server.url('/breakout.html'))};
      document.body.append(frame);
    })`);
    await click(page, '#breakout');
    await waitFor(() => page.evaluate('window.__frameSaid.length === 1'), { what: 'the click in the frame' });
    await sleep(800);
    await intact('top.location from a frame');
    assert.equal(awayRequests(), 0, 'the frame did not take the page away');
    outcomes.push('frame setting top.location on a click: refused');
    await page.evaluate(`document.getElementById('breakout').remove(); true`);

    // The page itself still reaches the host.
    const unknown = `window.__host.invoke('nope', {}).then(() => 'resolved', (e) => e)`;
    assert.equal(await page.evaluate(unknown), 'Command nope not found');

    // about:blank is the one address the engine commits without asking the program: the page
    // goes blank, and whatever runs there is refused every command and service.
    const blank = await page.client.Page.navigate({ url: 'about:blank' });
    await waitFor(() => page.evaluate(`location.href === 'about:blank'`), { what: 'the blank page' });
    const refused = await page.evaluate(`(async () => {
      if (!window.__host) return 'no bridge';
      const tries = {
        fetch: () => __host.invoke('fetch_ical', { url: ${JSON.stringify(away)} }),
        flight: () => __host.invoke('set_flight_active', { active: true }),
        store: () => __host.call('store', 'get', { path: 'settings.json', key: 'settings' }),
        save: () => __host.call('store', 'save', { path: 'settings.json' }),
        show: () => __host.call('window', 'show'),
        open: () => __host.call('opener', 'open_url', { url: 'https://meet.google.com/' }),
        emit: () => __host.emit('demo-flight'),
      };
      const out = {};
      for (const [what, attempt] of Object.entries(tries)) out[what] = await attempt().then(() => 'allowed', (e) => String(e));
      return out;
    })()`);
    if (refused !== 'no bridge') {
      for (const [what, answer] of Object.entries(refused)) assert.match(answer, /not allowed/, `${what} from about:blank`);
    }
    assert.equal(awayRequests(), 0);
    outcomes.push(`about:blank: ${blank.errorText ?? 'committed'}, ${refused === 'no bridge' ? 'no bridge'
      : `${Object.keys(refused).length} of ${Object.keys(refused).length} calls refused`}`);
    // Loading the program's own page again brings the bridge back.
    await page.client.Page.navigate({ url: `orvandel://app/${name}` });
    await waitFor(() => page.evaluate(`location.href === 'orvandel://app/${name}' && document.readyState === 'complete'`),
      { what: `${name} again` });
    assert.equal(await page.evaluate(unknown), 'Command nope not found');
    console.log(`${name}: ${outcomes.join('; ')}`);
  }
});
