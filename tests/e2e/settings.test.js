// The settings model and the settings page in the real program: the store file on disk, the
// page driven by mouse and keyboard, the overlay picking up a save, and the page's look.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launch, waitFor, sleep } from './harness.js';
import { startFeedServer, icalFeed, closedPort } from './support/loopback-feeds.js';
import { click, typeInto, retype, press, textOf } from './support/page-input.js';
import { recordFlights } from './support/flight-recorder.js';
import { SAVED, italianStart } from './support/settings-window.js';

const shotsDir = process.env.ORVANDEL_E2E_SHOTS || join(tmpdir(), 'orvandel-e2e-shots');

/** Starts the program and hands back both pages once they have run their scripts. */
async function startPages(t, options) {
  const run = await launch(options);
  t.after(() => run.stop());
  const main = await run.program.page('index.html');
  const overlay = await run.program.page('overlay.html');
  for (const page of [main, overlay]) {
    await waitFor(() => page.evaluate('document.readyState === "complete"'), { what: 'page loaded' });
  }
  return { run, main, overlay };
}

async function feedServer(t, body) {
  const feed = await startFeedServer({ body });
  t.after(() => feed.stop());
  return feed;
}

const isVisible = (main) => main.evaluate(`window.__host.call('window', 'is_visible')`);

/** What the settings form shows, read from its controls. */
function formState(main) {
  return main.evaluate(`(() => {
    const checked = (id) => document.getElementById(id).checked;
    return {
      rows: [...document.querySelectorAll('.calendar-row')].map((row) => ({
        enabled: row.querySelector('.cal-enabled').checked,
        name: row.querySelector('.cal-name').value,
        url: row.querySelector('.cal-url').value,
        selected: [...row.querySelectorAll('.char-mini.selected')].map((b) => b.dataset.char),
        test: row.querySelector('.cal-test').textContent,
      })),
      emptyHintShown: getComputedStyle(document.getElementById('no-calendars')).display !== 'none',
      reminders: [30, 10, 5, 1].filter((n) => checked('reminder-' + n)),
      sound: checked('sound'),
      escalation: checked('escalation'),
      speed: document.getElementById('speed').value,
    };
  })()`);
}

const readStore = (run) => readFileSync(run.home.settingsFile);

test('a legacy flat layout becomes one "settings" object and keeps its old keys', async (t) => {
  const feed = await feedServer(t, icalFeed([]));
  const legacy = {
    icalUrl: feed.url,
    character: 'cat',
    reminders: [30, 5],
    soundEnabled: false,
    escalationEnabled: false,
  };
  const { run, main } = await startPages(t, { settings: legacy });

  const form = await waitFor(async () => {
    const f = await formState(main);
    return f.rows.length ? f : null;
  }, { what: 'the migrated calendar on the page' });
  assert.deepEqual(form, {
    rows: [{ enabled: true, name: 'Principale', url: feed.url, selected: ['cat'], test: 'Prova 🐈' }],
    emptyHintShown: false,
    reminders: [30, 5],
    sound: false,
    escalation: false,
    speed: '1',
  });

  // The overlay read the same migrated calendar: it downloads its feed at start.
  await waitFor(() => feed.feedRequests().length > 0, { what: 'the overlay fetching the migrated feed' });

  const stored = await waitFor(() => {
    const file = JSON.parse(readStore(run).toString('utf8'));
    return file.settings ? file : null;
  }, { what: 'the migration written to the file' });
  assert.deepEqual(stored, {
    ...legacy,
    settings: {
      calendars: [{ id: 'cal-1', name: 'Principale', icalUrl: feed.url, character: 'cat', enabled: true }],
      reminders: [30, 5],
      soundEnabled: false,
      escalationEnabled: false,
      speedFactor: 1,
    },
  });
  // With a calendar configured the settings window stays hidden.
  assert.equal(await isVisible(main), false);
});

const DEFAULT_FORM = { rows: [], emptyHintShown: true, reminders: [10, 5, 1], sound: true, escalation: true, speed: '1' };

// Through the real store: a key holding null is told apart from an absent one, and an empty
// "settings" object is already the new layout.
const legacyVariants = [
  {
    name: '"settings" null and an empty legacy address migrate to no calendar, sound from the old key',
    file: { settings: null, icalUrl: '', reminders: [], soundEnabled: false },
    migrated: { calendars: [], reminders: [10, 5, 1], soundEnabled: false, escalationEnabled: true, speedFactor: 1 },
    form: { ...DEFAULT_FORM, sound: false },
  },
  {
    name: 'an empty "settings" object takes no migration and leaves the file as it was',
    file: { settings: {}, icalUrl: 'http://127.0.0.1:9/calendar/ical/x/private-old/basic.ics', character: 'cat' },
    migrated: null,
    form: DEFAULT_FORM,
  },
];

for (const variant of legacyVariants) {
  test(`legacy layout: ${variant.name}`, async (t) => {
    const { run, main } = await startPages(t, { settings: variant.file });
    const before = JSON.stringify(variant.file, null, 2);
    // No calendar: the page shows its window once its start has run.
    await waitFor(() => isVisible(main), { what: 'the settings window shown' });
    assert.deepEqual(await formState(main), variant.form);
    if (variant.migrated) {
      const stored = await waitFor(() => {
        const file = JSON.parse(readStore(run).toString('utf8'));
        return file.settings ? file : null;
      }, { what: 'the migration written to the file' });
      assert.deepEqual(stored, { ...variant.file, settings: variant.migrated });
    } else {
      await sleep(500);
      assert.equal(readStore(run).toString('utf8'), before);
    }
  });
}

test('a damaged store file opens as the defaults, stays as it was, and a save replaces it whole', async (t) => {
  // Cut short mid-way and with a byte that is not UTF-8: nothing of it is readable.
  const damaged = Buffer.concat([Buffer.from('{\n  "settings": {\n    "calendars": [ {"icalUrl": "'), Buffer.from([0xff, 0xfe])]);
  const { run, main, overlay } = await startPages(t, { settings: damaged });

  // An empty list makes the page show its window: the page's start has run.
  await waitFor(() => isVisible(main), { what: 'the settings window shown' });
  assert.deepEqual(await formState(main), DEFAULT_FORM);
  assert.equal(await overlay.evaluate('document.documentElement.dataset.ready'), 'true');
  await sleep(500);
  assert.deepEqual(readStore(run), damaged, 'the file is untouched until a save');

  await click(main, '#save');
  await waitFor(async () => (await textOf(main, '#save-result')) === SAVED, { what: 'the save confirmed' });
  const text = readStore(run).toString('utf8');
  assert.deepEqual(JSON.parse(text), {
    settings: { calendars: [], reminders: [10, 5, 1], soundEnabled: true, escalationEnabled: true, speedFactor: 1 },
  });
  assert.match(text, /^\{\n {2}"settings": \{\n/);
  assert.ok(!text.endsWith('\n'));
});

/** Wraps the overlay's bridge so that every host command it calls is recorded. */
function recordOverlayCommands(overlay) {
  return overlay.evaluate(`(() => {
    const real = window.__host;
    window.__e2eCommands = [];
    window.__host = Object.freeze({
      ...real,
      invoke(command, args) {
        window.__e2eCommands.push({ command, args });
        return real.invoke(command, args);
      },
    });
    return true;
  })()`);
}

/** Clicks a row's verify button and waits for the verification to end; returns its line. */
async function verify(main) {
  await click(main, '.cal-verify');
  return waitFor(() => main.evaluate(`(() => {
    const line = document.querySelector('.cal-result').textContent;
    const busy = document.querySelector('.cal-verify').disabled;
    return !busy && line !== 'Verifica in corso…' ? line : null;
  })()`), { what: 'the verification result' });
}

test('on an empty store a calendar is added, verified against its feed and saved; the overlay reloads', async (t) => {
  const timeZone = 'Europe/Rome';
  // Tomorrow, on a whole five minutes, with a Meet link in the description.
  const start = Math.floor((Date.now() + 24 * 3600e3) / 300e3) * 300e3;
  const feed = await startFeedServer({
    body: icalFeed([{ uid: 'e2e-call@example.test', title: 'Punto settimanale', start,
      description: 'Partecipa: https://meet.google.com/abc-defg-hij' }]),
    pages: { '/calendar/ical/e2e/private-page/basic.ics': { body: '<!DOCTYPE html><title>Accedi</title>' } },
  });
  t.after(() => feed.stop());
  // Room for the window's usual size with its frame: a smaller screen fits the window to it.
  const { run, main, overlay } = await startPages(t, { displayOptions: { windowManager: true, height: 1024 }, env: { TZ: timeZone } });

  // Nothing configured: the window shows itself, at its own size and title, and takes the focus.
  await waitFor(() => isVisible(main), { what: 'the settings window shown' });
  const windowId = await waitFor(() => run.display.x('xdotool', ['search', '--onlyvisible', '--name', 'Impostazioni']).trim(),
    { what: 'the visible settings window' });
  await waitFor(() => run.display.x('xdotool', ['getactivewindow']).trim() === windowId, { what: 'the window active' });
  await waitFor(() => main.evaluate('document.hasFocus()'), { what: 'the page focused' });
  assert.match(run.display.x('xprop', ['-id', windowId, '_NET_WM_NAME']), /= "Orvandel — Impostazioni"$/m);
  assert.deepEqual(await main.evaluate('[innerWidth, innerHeight]'), [520, 780]);
  const outer = await main.evaluate(`Promise.all([window.__host.call('window', 'outer_position'), window.__host.call('window', 'outer_size')])`);
  assert.ok(Math.abs(outer[0].x - (run.display.width - outer[1].width) / 2) <= 1, `centred across: ${JSON.stringify(outer)}`);

  await click(main, '#add-calendar');
  const form = await formState(main);
  assert.deepEqual(form.rows, [{ enabled: true, name: '', url: '', selected: ['ufo'], test: 'Prova 🛸' }]);
  assert.equal(form.emptyHintShown, false);

  await typeInto(main, '.cal-name', 'Lavoro');
  await click(main, '.char-mini[data-char="train"]');
  assert.equal(await textOf(main, '.cal-test'), 'Prova 🚂');
  assert.match(await textOf(main, '.cal-result'), /^La locomotiva è la prossima call/);

  // Addresses that fail: the line names the failure, never the address.
  const port = await closedPort();
  const failures = [
    [`ftp://127.0.0.1:${port}/calendar/ical/x/private-ftp/basic.ics`, 'Errore: URL non valido: deve iniziare con https://'],
    [`http://127.0.0.1:${port}/calendar/ical/x/private-closed/basic.ics`, /^Errore: \S/],
    [`${feed.origin}/calendar/ical/e2e/private-missing/basic.ics`, /^Errore: .*404/],
    [`${feed.origin}/calendar/ical/e2e/private-page/basic.ics`,
      "⚠️ L'URL risponde ma non è un feed iCal: serve l'«Indirizzo segreto in formato iCal» (finisce con basic.ics)."],
  ];
  for (const [address, wanted] of failures) {
    await retype(main, '.cal-url', address);
    const line = await verify(main);
    if (typeof wanted === 'string') assert.equal(line, wanted, address);
    else assert.match(line, wanted, address);
    assert.ok(!line.includes('private-') && !line.includes(String(port)), `no address in "${line}"`);
  }
  assert.equal(feed.feedRequests().length, 0);

  // Typed with blanks around it, as a paste often comes.
  await retype(main, '.cal-url', `  ${feed.url} `);
  const expected = `✓ 1 eventi in 7 giorni. Primo: «Punto settimanale» ${italianStart(start, timeZone)} (link call ✓)`;
  assert.equal(await verify(main), expected);
  assert.equal(feed.feedRequests().length, 1, 'the verification downloaded the feed once');

  // The rest of the form by hand: 30 minutes too, start at logon, and the fast speed from the keyboard.
  await click(main, '#reminder-30');
  await click(main, '#autostart');
  // Keyboard focus, as Tab would give it: a click would open the option list instead.
  await main.evaluate(`document.getElementById('speed').focus()`);
  await press(main, 'ArrowDown', 40);
  await waitFor(() => main.evaluate(`document.getElementById('speed').value === '0.7'`), { what: 'the speed "Veloce"' });

  await recordOverlayCommands(overlay);
  await click(main, '#save');
  await waitFor(async () => (await textOf(main, '#save-result')) === SAVED, { what: 'the save confirmed' });

  const { settings } = JSON.parse(readStore(run).toString('utf8'));
  assert.match(settings.calendars[0]?.id ?? '', /^cal-\d{13}-1$/);
  assert.deepEqual(settings, {
    calendars: [{ id: settings.calendars[0].id, name: 'Lavoro', icalUrl: feed.url, character: 'train', enabled: true }],
    reminders: [30, 10, 5, 1],
    soundEnabled: true,
    escalationEnabled: true,
    speedFactor: 0.7,
  });
  // Start at logon is no setting: it went to the system's autostart entry.
  assert.equal(settings.autostart, undefined);
  assert.equal(await main.evaluate(`window.__host.call('autostart', 'is_enabled')`), true);
  assert.equal(readdirSync(join(run.home.configHome, 'autostart')).filter((f) => f.endsWith('.desktop')).length, 1);
  // The field keeps what was typed; only the stored address is trimmed.
  assert.equal(await main.evaluate(`document.querySelector('.cal-url').value`), `  ${feed.url} `);

  // "settings-changed" makes the overlay reload the settings and download the new calendar.
  const fetched = await waitFor(async () => {
    const commands = await overlay.evaluate('window.__e2eCommands');
    return commands.find((c) => c.command === 'fetch_ical');
  }, { what: 'the overlay downloading the saved calendar' });
  assert.deepEqual(fetched.args, { url: feed.url });
  await waitFor(() => feed.feedRequests().length === 2, { what: 'the overlay reaching the feed' });

  // The confirmation goes away on its own.
  await waitFor(async () => (await textOf(main, '#save-result')) === '', { timeout: 6000, what: 'the confirmation cleared' });

  // Neither the host nor the pages wrote an address to the log.
  assert.doesNotMatch(run.program.stderr + run.program.stdout, /private-/);

  // The window cannot be made smaller than its minimum.
  run.display.x('xdotool', ['windowsize', '--sync', windowId, '300', '300']);
  await sleep(300);
  assert.deepEqual(await main.evaluate('[innerWidth, innerHeight]'), [460, 600]);
});

/** The colour of one screen pixel of a PNG, as [r, g, b]. */
function pixel(file, x, y) {
  const r = spawnSync('convert', [file, '-format', `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, 'info:'],
    { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`convert failed: ${r.stderr}`);
  return r.stdout.trim().split(',').map(Number);
}

const near = (actual, wanted, tolerance = 6) => actual.every((v, i) => Math.abs(v - wanted[i]) <= tolerance);

test('under a compositor the page shows its dark green look in a centred 640 px column', async (t) => {
  const { run, main } = await startPages(t, {
    displayOptions: { windowManager: true, compositor: true, width: 1280, height: 900 },
  });
  await waitFor(() => isVisible(main), { what: 'the settings window shown' });
  const windowId = await waitFor(() => run.display.x('xdotool', ['search', '--onlyvisible', '--name', 'Impostazioni']).trim(),
    { what: 'the visible settings window' });
  await click(main, '#add-calendar');
  // Wider than the column, so that its width and centring show.
  run.display.x('xdotool', ['windowsize', '--sync', windowId, '1000', '780']);
  run.display.x('xdotool', ['windowmove', '--sync', windowId, '140', '40']);
  await waitFor(() => main.evaluate('window.innerWidth >= 1000'), { what: 'the wider window' });
  // The page has drawn a frame at its new size.
  await main.evaluate('new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))))');

  const layout = await main.evaluate(`(() => {
    const box = (sel) => { const r = document.querySelector(sel).getBoundingClientRect(); return { left: r.left, width: r.width, top: r.top, height: r.height }; };
    const style = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
    return {
      viewport: document.documentElement.clientWidth,
      main: box('main'), scene: box('.hero-scene'), panel: box('section'),
      bodyBackground: style('body', 'backgroundColor'),
      ufoAnimation: style('.hero-ufo', 'animationName'),
      walkers: [...document.querySelectorAll('.hero-walker')].map((w) => w.textContent),
      heading: document.querySelector('h1').textContent,
      saveBackground: style('#save', 'backgroundImage'),
      bodyUserSelect: style('body', 'userSelect'),
    };
  })()`);
  assert.equal(layout.main.width, 640);
  assert.ok(Math.abs(layout.main.left - (layout.viewport - 640) / 2) <= 0.5, `column centred: ${JSON.stringify(layout)}`);
  assert.equal(layout.scene.height, 130);
  assert.equal(layout.bodyBackground, 'rgb(7, 15, 10)');
  assert.equal(layout.ufoAnimation, 'heroFloat');
  assert.deepEqual(layout.walkers, ['🚂', '🐈', '🐌']);
  assert.equal(layout.heading, 'Orvandel');
  assert.equal(layout.bodyUserSelect, 'none');
  assert.match(layout.saveBackground, /linear-gradient\(rgb\(141, 255, 171\), rgb\(82, 224, 124\)\)/);

  const geometry = run.display.x('xdotool', ['getwindowgeometry', '--shell', windowId]);
  const at = Object.fromEntries(geometry.trim().split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
  // On screen: beside the column the page background; inside the first panel its green. The
  // page's frame at the new size reaches the screen through the compositor some time after the
  // page drew it: the screen is taken again until it shows that frame, or the time runs out and
  // the last picture is checked.
  const panelGreen = ([r, g, b]) => g > r && g > b && g < 40;
  let shot;
  let besideColumn;
  let insidePanel;
  await waitFor(() => {
    shot = run.display.screenshot(join(shotsDir, 'settings-page.png'));
    besideColumn = pixel(shot, at.X + Math.round(layout.main.left / 2), at.Y + 600);
    insidePanel = pixel(shot, at.X + Math.round(layout.panel.left) + 6, at.Y + Math.round(layout.panel.top + layout.panel.height / 2));
    return near(besideColumn, [7, 15, 10]) && panelGreen(insidePanel);
  }, { timeout: 20000, interval: 250, what: 'the page at its new size on screen' }).catch(() => {});
  assert.ok(near(besideColumn, [7, 15, 10]), `page background on screen: ${besideColumn}`);
  assert.ok(insidePanel[1] > insidePanel[0] && insidePanel[1] > insidePanel[2] && insidePanel[1] < 40,
    `panel dark green on screen: ${insidePanel}`);
  t.diagnostic(`screenshot: ${shot}`);
});

/** The window manager's frame around a window: { left, right, top, bottom } in physical pixels. */
function frameExtents(display, id) {
  const text = display.x('xprop', ['-id', id, '_NET_FRAME_EXTENTS']);
  const match = /=\s*(\d+), (\d+), (\d+), (\d+)/.exec(text);
  if (!match) return null;
  const [left, right, top, bottom] = match.slice(1).map(Number);
  return { left, right, top, bottom };
}

// A screen too small for the window's usual 520 × 780 (and its 460 × 600 minimum) gets a window
// that fits it, frame and all; on a large one it keeps its size. Real clicks reach its buttons.
const SCREENS = [
  { name: '1280 × 720', width: 1280, height: 720, scale: 1, fits: false },
  { name: '1920 × 1080 at 150 %', width: 1920, height: 1080, scale: 1.5, fits: false },
  { name: '1920 × 1080', width: 1920, height: 1080, scale: 1, fits: true },
];
for (const screen of SCREENS) {
  test(`on ${screen.name} the settings window lies on the screen and its buttons take real clicks`, { timeout: 90_000 }, async (t) => {
    const env = screen.scale === 1 ? {} : { QT_SCALE_FACTOR: String(screen.scale) };
    const { run, main, overlay } = await startPages(t, {
      displayOptions: { windowManager: true, width: screen.width, height: screen.height }, env,
    });
    const display = run.display;
    await waitFor(() => isVisible(main), { what: 'the settings window shown' });
    const windowId = await waitFor(() => display.x('xdotool', ['search', '--onlyvisible', '--name', 'Impostazioni']).trim(),
      { what: 'the visible settings window' });
    // Framed and fitted: its geometry stops changing.
    let last = null;
    const g = await waitFor(() => {
      const now = display.geometry(windowId);
      const frame = frameExtents(display, windowId);
      const same = frame && JSON.stringify(now) === JSON.stringify(last);
      last = now;
      return same ? { ...now, frame } : null;
    }, { interval: 500, what: 'the window framed and at rest' });

    const inner = await main.evaluate('[innerWidth, innerHeight]');
    t.diagnostic(`page ${inner.join(' × ')}, window ${g.width} × ${g.height} at ${g.x}, ${g.y}, frame ${JSON.stringify(g.frame)}`);
    if (screen.fits) {
      assert.deepEqual(inner, [520, 780]);
      assert.match(display.x('xprop', ['-id', windowId, 'WM_NORMAL_HINTS']), /minimum size: 460 by 600/);
    } else {
      assert.ok(inner[1] < 780, `the window is lower than usual: ${inner}`);
      const hints = display.x('xprop', ['-id', windowId, 'WM_NORMAL_HINTS']);
      const [, minW, minH] = /minimum size: (\d+) by (\d+)/.exec(hints).map(Number);
      assert.ok(minH <= g.height && minW <= g.width, `a minimum the screen holds: ${minW} × ${minH}, window ${g.width} × ${g.height}`);
    }
    // The whole window with its frame lies on the screen.
    const outer = { left: g.x - g.frame.left, top: g.y - g.frame.top,
      right: g.x + g.width + g.frame.right, bottom: g.y + g.height + g.frame.bottom };
    assert.ok(outer.left >= 0 && outer.top >= 0 && outer.right <= screen.width && outer.bottom <= screen.height,
      `the framed window ${JSON.stringify(outer)} on the ${screen.width} × ${screen.height} screen`);

    // The page scrolls with the wheel to its buttons.
    await display.click(g.x + g.width / 2, g.y + g.height / 2, { button: 5 });
    for (let i = 0; i < 25; i += 1) display.x('xdotool', ['click', '5']);
    // The wheel scrolls smoothly, later still on a busy machine: measured once it has stopped.
    let scrolls = [];
    await waitFor(async () => {
      scrolls = [...scrolls.slice(-2), await main.evaluate('scrollY')];
      return scrolls.length === 3 && scrolls.every((y) => y === scrolls[0]);
    }, { interval: 300, what: 'the page scrolled and at rest' });
    const boxOf = (selector) => main.evaluate(`(() => {
      const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, ratio: devicePixelRatio };
    })()`);
    const onScreen = (box) => [g.x + ((box.left + box.right) / 2) * box.ratio, g.y + ((box.top + box.bottom) / 2) * box.ratio];
    for (const selector of ['#save', '#test-flight']) {
      const box = await boxOf(selector);
      assert.ok(box.top >= 0 && box.bottom <= inner[1], `${selector} within the window's page: ${JSON.stringify(box)}`);
    }

    await overlay.evaluate(recordFlights);
    await display.click(...onScreen(await boxOf('#save')));
    await waitFor(async () => (await textOf(main, '#save-result')) === SAVED, { what: 'the save confirmed' });
    const confirmation = await boxOf('#save-result');
    assert.ok(confirmation.bottom <= inner[1], `"Salvato ✓" within the window: ${JSON.stringify(confirmation)}`);

    await display.click(...onScreen(await boxOf('#test-flight')));
    await waitFor(() => overlay.evaluate('window.__flying === true'), { what: 'the demo flight started' });
  });
}
