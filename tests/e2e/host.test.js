// The host in the real program: start-up, the single running copy, the settings window that
// lives in the tray, the tray menu, quitting, and a failing start-up.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, chownSync, lstatSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { userInfo } from 'node:os';
import { join } from 'node:path';

import {
  launch, startDisplay, freshHome, startProgram, programEnv, failingSetupPath, artifactPath, sleep, waitFor,
} from './harness.js';
import { oldAbstractName, startForeignListener } from './support/foreign-listener.js';
import { SETTINGS_NAME, oneCalendar } from './support/settings-window.js';
import { trayIcon, openTrayMenu, chooseTrayItem } from './support/tray-menu.js';

const SETTINGS_TITLE = 'Orvandel — Impostazioni';

function onlyWindow(display, query) {
  const ids = display.findWindows(query);
  assert.equal(ids.length, 1, `exactly one window for ${JSON.stringify(query)}, found ${ids.length}`);
  return ids[0];
}

const overlayWindow = (display) => onlyWindow(display, { name: '^Orvandel Overlay$' });
const settingsWindow = (display) => onlyWindow(display, { name: SETTINGS_NAME });

async function visibility(page) {
  return page.evaluate('document.visibilityState');
}

/** Waits until the settings window is on screen and is the active window. */
async function settingsShownAndFocused(display, main, what) {
  const id = await waitFor(async () => {
    const ids = display.findWindows({ name: SETTINGS_NAME, onlyVisible: true });
    return ids.length === 1 && (await visibility(main)) === 'visible' && display.activeWindow() === ids[0] && ids[0];
  }, { timeout: 8000, what });
  assert.equal(settingsWindow(display), id, 'one settings window');
  assert.equal(display.x('xdotool', ['getactivewindow', 'getwindowname']).trim(), SETTINGS_TITLE);
  assert.ok(!display.netWmState(id).includes('_NET_WM_STATE_HIDDEN'), 'not minimized');
  return id;
}

// A hidden window may have no native window yet; its page exists and runs all the same.
async function settingsHidden(display, main, what) {
  await waitFor(async () => display.findWindows({ name: SETTINGS_NAME, onlyVisible: true }).length === 0
    && (await visibility(main)) === 'hidden', { timeout: 8000, what });
}

function assertCoversScreen(display) {
  const id = overlayWindow(display);
  const g = display.geometry(id);
  assert.deepEqual([g.x, g.y, g.width, g.height, g.viewable], [0, 0, display.width, display.height, true]);
  const reported = display.x('xdotool', ['getwindowgeometry', id]);
  assert.match(reported, /Position: 0,0/);
  assert.match(reported, new RegExp(`Geometry: ${display.width}x${display.height}`));
  return id;
}

async function withRun(options, body) {
  const run = await launch(options);
  try {
    await body(run);
  } finally {
    await run.stop();
  }
}

test('with a calendar configured the settings window exists hidden and the overlay covers the screen, unfocused',
  async () => {
    await withRun({ displayOptions: { windowManager: true, width: 1440, height: 900 }, settings: oneCalendar,
      args: ['--e2e-unknown-option', 'calendar.ics'] }, async ({ display, program }) => {
      const main = await program.page('index.html');
      const overlay = await program.page('overlay.html');
      await waitFor(() => overlay.evaluate('document.documentElement.dataset.ready === "true"'), { what: 'overlay ready' });
      await sleep(1000); // time for a page that wrongly shows itself

      // The settings page is loaded and running in a window that is not shown.
      assert.equal(await main.evaluate('document.readyState'), 'complete');
      assert.equal(await main.evaluate('document.title'), SETTINGS_TITLE);
      assert.equal(await visibility(main), 'hidden');
      assert.deepEqual(display.findWindows({ name: SETTINGS_NAME, onlyVisible: true }), []);

      const id = assertCoversScreen(display);
      const state = display.netWmState(id);
      assert.ok(state.includes('_NET_WM_STATE_SKIP_TASKBAR'), `taskbar hint in ${state}`);
      assert.ok(state.includes('_NET_WM_STATE_ABOVE'), `always-on-top hint in ${state}`);
      assert.notEqual(display.activeWindow(), id, 'the overlay does not take the focus');
      assert.equal(await overlay.evaluate('document.hasFocus()'), false);
      assert.match(display.x('xprop', ['-id', id, 'WM_HINTS']), /accepts input or input focus: False/);
      assert.equal(program.child.exitCode, null, 'unknown arguments do not stop a first copy');
    });
  });

test('on an empty store the settings window shows itself, centred and focused, under a click-through overlay',
  async () => {
    // A screen with room for the window's usual size and its frame: a smaller one fits it to the screen.
    await withRun({ displayOptions: { windowManager: true, height: 1024 } }, async ({ display, program }) => {
      const main = await program.page('index.html');
      const overlay = await program.page('overlay.html');
      const settings = await settingsShownAndFocused(display, main, 'the settings page to show itself');

      const g = display.geometry(settings);
      assert.deepEqual([g.width, g.height], [520, 780]);
      assert.ok(Math.abs(g.x + g.width / 2 - display.width / 2) <= 2, `centred horizontally (x ${g.x})`);
      assert.ok(!display.netWmState(settings).includes('_NET_WM_STATE_SKIP_TASKBAR'), 'in the taskbar while shown');
      assert.match(display.x('xprop', ['-id', settings, 'WM_NORMAL_HINTS']), /minimum size: 460 by 600/);

      const id = assertCoversScreen(display);
      assert.ok(display.netWmState(id).includes('_NET_WM_STATE_SKIP_TASKBAR'));
      assert.notEqual(display.activeWindow(), id);

      // A click on the settings window, which lies under the overlay, reaches the settings page.
      const record = `window.__downs = [];
        addEventListener('mousedown', (e) => __downs.push([e.screenX, e.screenY]), true); true`;
      await main.evaluate(record);
      await overlay.evaluate(record);
      await display.click(g.x + g.width / 2, g.y + 60);
      await waitFor(async () => (await main.evaluate('__downs.length')) === 1, { timeout: 10000, what: 'the click below' });
      assert.deepEqual(await overlay.evaluate('__downs'), []);
      assert.equal(display.activeWindow(), settings);
    });
  });

test('a later launch exits 0 at once and the running copy shows and focuses its settings window', async () => {
  await withRun({ displayOptions: { windowManager: true }, settings: oneCalendar }, async (run) => {
    const { display, program, home } = run;
    const main = await program.page('index.html');
    await settingsHidden(display, main, 'the hidden settings window');
    const cases = [
      ['hidden', async () => {}],
      ['minimized', async () => {
        display.x('xdotool', ['windowminimize', settingsWindow(display)]);
        await waitFor(() => display.netWmState(settingsWindow(display)).includes('_NET_WM_STATE_HIDDEN'),
          { what: 'minimized' });
      }],
      ['behind another window', async () => {
        display.spawnClient('xmessage', ['-center', 'altra finestra']);
        await waitFor(() => {
          const active = display.activeWindow();
          return active && display.x('xdotool', ['getwindowname', active]).trim() === 'xmessage';
        }, { what: 'another window focused' });
      }],
    ];
    for (const [what, arrange] of cases) {
      await arrange();
      const started = Date.now();
      const later = await startProgram({ display, home, args: ['--from-a-later-launch', what], waitForPages: [] });
      const { code } = await later.exited(8000);
      assert.equal(code, 0, `the later launch exits 0 (${what}): ${later.stderr}`);
      assert.ok(Date.now() - started < 5000, `the later launch took ${Date.now() - started} ms (${what})`);
      await settingsShownAndFocused(display, main, `the settings window shown and focused (${what})`);
      assert.equal(program.child.exitCode, null);
      overlayWindow(display); // still exactly one overlay on the display
    }
  });
});

test('after the running copy was killed, the next launch runs as the one copy', async () => {
  await withRun({ displayOptions: { windowManager: true }, settings: oneCalendar }, async ({ display, program, home }) => {
    await program.page('overlay.html');
    program.child.kill('SIGKILL');
    await program.exited(5000);
    await waitFor(() => display.findWindows({ name: '^Orvandel Overlay$' }).length === 0,
      { what: 'the killed copy\'s windows to go' });
    const next = await startProgram({ display, home });
    try {
      await sleep(500);
      assert.equal(next.child.exitCode, null, 'the next launch keeps running');
      overlayWindow(display);
      assert.equal(await (await next.page('index.html')).evaluate('document.visibilityState'), 'hidden');
    } finally {
      await next.stop();
    }
  });
});

test('ten launches at once leave exactly one running copy', async () => {
  const display = await startDisplay({ windowManager: true });
  const home = freshHome({ settings: oneCalendar });
  const copies = [];
  try {
    copies.push(...await Promise.all(Array.from({ length: 10 },
      () => startProgram({ display, home, waitForPages: [] }))));
    const running = await waitFor(() => {
      const alive = copies.filter((c) => c.child.exitCode === null && c.child.signalCode === null);
      return alive.length === 1 ? alive : null;
    }, { timeout: 30000, what: 'nine copies to hand over' });
    for (const c of copies) if (c !== running[0]) assert.equal(c.child.exitCode, 0, c.stderr);

    const survivor = running[0];
    const pages = await waitFor(async () => {
      const list = (await survivor.targets()).filter((t) => t.type === 'page');
      return list.length >= 2 ? list : null;
    }, { what: 'the pages of the running copy' });
    assert.deepEqual(pages.map((t) => t.url.split('/').pop()).sort(), ['index.html', 'overlay.html']);
    await sleep(500);
    assert.equal(survivor.child.exitCode, null);
    overlayWindow(display);
    // The hand-overs brought the one settings window to the front.
    await waitFor(() => display.findWindows({ name: SETTINGS_NAME, onlyVisible: true }).length === 1,
      { what: 'the settings window of the running copy' });
  } finally {
    for (const c of copies) await c.stop();
    await display.stop();
    home.remove();
  }
});

// A later launch whose runtime folder is not the running copy's, with the same store.
const elsewhere = [
  ['another runtime folder', (home) => {
    const folder = join(home.home, 'runtime-elsewhere');
    mkdirSync(folder, { mode: 0o700 });
    return { env: { XDG_RUNTIME_DIR: folder }, folder };
  }],
  // As in a terminal over ssh: the toolkit falls back to a folder in TMPDIR.
  ['no runtime folder', (home) => {
    const tmp = join(home.home, 'tmp-elsewhere');
    mkdirSync(tmp, { mode: 0o700 });
    return { env: { XDG_RUNTIME_DIR: null, TMPDIR: tmp }, folder: tmp };
  }],
];
const socketsUnder = (folder) => readdirSync(folder, { recursive: true })
  .filter((name) => lstatSync(join(folder, name)).isSocket());

for (const [what, arrange] of elsewhere) {
  test(`a later launch with ${what} hands over to the copy that runs with the same store`, async () => {
    await withRun({ displayOptions: { windowManager: true }, settings: oneCalendar }, async ({ display, program, home }) => {
      const main = await program.page('index.html');
      await settingsHidden(display, main, 'the hidden settings window');
      const store = readFileSync(home.settingsFile);
      const { env, folder } = arrange(home);
      const later = await startProgram({ display, home, env, args: ['--from-elsewhere'], waitForPages: [] });
      try {
        const { code } = await later.exited(10000);
        assert.equal(code, 0, later.stderr);
      } finally {
        await later.stop();
      }
      await settingsShownAndFocused(display, main, 'the running copy\'s settings window');
      assert.equal(program.child.exitCode, null);
      overlayWindow(display); // still exactly one overlay on the display
      assert.deepEqual(readFileSync(home.settingsFile), store, 'the store byte for byte');
      assert.deepEqual(socketsUnder(folder), [], 'the later launch set no mark of its own');
    });
  });
}

test('a later launch that cannot reach the copy running with its store ends with one line and leaves the store alone',
  async () => {
    await withRun({ displayOptions: { windowManager: true }, settings: oneCalendar }, async ({ display, program, home }) => {
      const main = await program.page('index.html');
      await settingsHidden(display, main, 'the hidden settings window');
      const store = readFileSync(home.settingsFile);
      // The running copy's mark is gone, so nothing leads to it.
      for (const name of socketsUnder(home.runtimeDir)) rmSync(join(home.runtimeDir, name));
      const later = await startProgram({ display, home, waitForPages: [] });
      let exit;
      try {
        exit = await later.exited(15000);
      } finally {
        await later.stop();
      }
      assert.notEqual(exit.code, 0, 'the later launch does not report success');
      // The toolkit's own warnings ("QXcbIntegration: …") aside.
      const lines = later.stderr.split('\n').filter((l) => l.trim() !== '' && !/^Q[A-Za-z]+: /.test(l));
      assert.equal(lines.length, 1, later.stderr);
      assert.match(lines[0], /another copy of the program .*is running with the same settings and cannot be reached/);
      assert.equal(program.child.exitCode, null, 'the running copy runs on');
      overlayWindow(display);
      assert.deepEqual(socketsUnder(home.runtimeDir), [], 'the later launch set no mark');
      await sleep(500);
      assert.deepEqual(readFileSync(home.settingsFile), store, 'the store byte for byte');
    });
  });

const listeners = [['this user', undefined], ['another user id', 65534]];
for (const [who, uid] of listeners) {
  test(`a listener of ${who} on the old shared name neither stops a launch nor receives it`,
    { skip: uid !== undefined && process.getuid?.() !== 0 && 'needs root to run as another user id' }, async () => {
      const display = await startDisplay({ windowManager: true });
      const home = freshHome({ settings: oneCalendar });
      const env = programEnv(display, home);
      const listener = await startForeignListener(oldAbstractName('app.orvandel.desktop', env.USER), { uid });
      let program;
      try {
        program = await startProgram({ display, home });
        await sleep(500);
        assert.equal(program.child.exitCode, null, 'the launch runs as the one copy');
        overlayWindow(display);
        assert.equal(listener.connections, 0, listener.output);
        // The copy that runs is the mark: a later launch hands over to it, not to the listener.
        const later = await startProgram({ display, home, waitForPages: [] });
        assert.equal((await later.exited(8000)).code, 0, later.stderr);
        assert.equal(listener.connections, 0, listener.output);
      } finally {
        await program?.stop();
        await listener.stop();
        await display.stop();
        home.remove();
      }
    });
}

test('the single-copy mark is a socket in the runtime folder that only this user can reach', async () => {
  await withRun({ displayOptions: { windowManager: true }, settings: oneCalendar }, async ({ home }) => {
    const marks = readdirSync(home.runtimeDir).map((name) => [name, lstatSync(join(home.runtimeDir, name))])
      .filter(([, info]) => info.isSocket());
    assert.equal(marks.length, 1, `one socket in ${readdirSync(home.runtimeDir)}`);
    const [[name, info]] = marks;
    assert.equal(info.uid, process.getuid());
    assert.equal(info.mode & 0o077, 0, `mode ${(info.mode & 0o777).toString(8)}`);
    assert.equal(lstatSync(home.runtimeDir).mode & 0o077, 0);
    if (process.getuid() === 0) {
      // Another user id cannot even reach it.
      const r = spawnSync(process.execPath, ['-e', `require('node:net').connect(process.argv[1])
        .on('connect', () => { console.log('connected'); process.exit(0); })
        .on('error', (e) => { console.log(e.code); process.exit(0); })`, join(home.runtimeDir, name)],
      { uid: 65534, gid: 65534, cwd: '/', encoding: 'utf8', timeout: 10000 });
      assert.equal(r.stdout.trim(), 'EACCES');
    }
  });
});

// Folders of another account, open to everyone: a socket there could be replaced by that account.
function giveAway(folder) {
  mkdirSync(folder, { recursive: true });
  chownSync(folder, 65534, 65534);
  chmodSync(folder, 0o777);
}

const unsafeRuntimeFolders = [
  ['the runtime folder', (home) => giveAway(home.runtimeDir), (home) => join(home.home, 'tmp', `runtime-${userInfo().username}`)],
  ['the runtime folder and the toolkit\'s fallback', (home) => {
    giveAway(home.runtimeDir);
    giveAway(join(home.home, 'tmp', `runtime-${userInfo().username}`));
  }, (home) => join(home.cacheHome, 'app.orvandel.desktop')],
];
for (const [what, arrange, expected] of unsafeRuntimeFolders) {
  test(`when others can reach ${what}, the mark goes to a folder of this user's alone`,
    { skip: process.getuid?.() !== 0 && 'needs root to give a folder to another user id' }, async () => {
      const display = await startDisplay({ windowManager: true });
      const home = freshHome({ settings: oneCalendar });
      mkdirSync(join(home.home, 'tmp'), { mode: 0o700 });
      arrange(home);
      const env = { TMPDIR: join(home.home, 'tmp') };
      let program;
      try {
        program = await startProgram({ display, home, env });
        assert.ok(lstatSync(join(expected(home), 'app.orvandel.desktop.instance')).isSocket());
        assert.equal(lstatSync(expected(home)).uid, process.getuid());
        assert.equal(lstatSync(expected(home)).mode & 0o077, 0);
        assert.deepEqual(readdirSync(home.runtimeDir), []);
        const later = await startProgram({ display, home, env, waitForPages: [] });
        assert.equal((await later.exited(8000)).code, 0, later.stderr);
        assert.equal(program.child.exitCode, null);
      } finally {
        await program?.stop();
        await display.stop();
        home.remove();
      }
    });
}

test('a later launch hands its own arguments and folder to whoever holds the mark, untouched by the toolkit', async () => {
  const display = await startDisplay();
  const home = freshHome({ settings: oneCalendar });
  // This user's own process in the place of a running copy.
  const listener = await startForeignListener(join(home.runtimeDir, 'app.orvandel.desktop.instance'));
  try {
    const args = ['-reverse', '--webEngineArgs', '--remote-debugging-port=1', 'città'];
    const later = await startProgram({ display, home, args, waitForPages: [] });
    assert.equal((await later.exited(8000)).code, 0, later.stderr);
    await waitFor(() => listener.messages.length === 1, { timeout: 3000, what: 'the hand-over' });
    const [message] = listener.messages;
    assert.deepEqual(message.args.slice(1), args);
    assert.equal(message.cwd, home.home);
  } finally {
    await listener.stop();
    await display.stop();
    home.remove();
  }
});

function unusedPort() {
  return new Promise((resolvePort) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

function refusesConnections(port) {
  return new Promise((resolveRefused) => {
    const socket = connect(port, '127.0.0.1');
    socket.on('connect', () => { socket.destroy(); resolveRefused(false); });
    socket.on('error', () => resolveRefused(true));
  });
}

/** Where the text of the menu's last row ("Esci") lies: its centre as a share of the row's width. */
async function lastMenuRowTextCentre(display) {
  const menu = await openTrayMenu(display, 1);
  try {
    const picture = display.screenshot(artifactPath('tray-menu-arguments.png'), menu.id);
    const row = Math.floor(menu.height / 3);
    const width = menu.width - 8;
    const info = display.x('convert', [picture, '-crop', `${width}x${row - 4}+4+${2 * row + 2}`, '+repage', '-trim', 'info:']);
    const [, textWidth, offset] = /PNG (\d+)x\d+ \d+x\d+\+(\d+)\+\d+/.exec(info).map(Number);
    return (offset + textWidth / 2) / width;
  } finally {
    display.x('xdotool', ['key', 'Escape']);
  }
}

test('command-line arguments change nothing in a first copy and open no debugging port', async (t) => {
  const display = await startDisplay({ windowManager: true, tray: true });
  const port = await unusedPort();
  const cases = [
    ['-reverse mirrors no menu', ['-reverse'], {}, async () => {
      assert.ok(await lastMenuRowTextCentre(display) < 0.5, '"Esci" reads from the left');
    }],
    ['-name renames no window', ['-name', 'altro'], {}, async () => {
      assert.match(display.x('xprop', ['-id', overlayWindow(display), 'WM_CLASS']), /= "orvandel", "Orvandel"/);
    }],
    ['--remote-debugging-port opens no port', ['--webEngineArgs', `--remote-debugging-port=${port}`],
      { QTWEBENGINE_REMOTE_DEBUGGING: null }, async () => {
        await sleep(1500);
        assert.ok(await refusesConnections(port), `port ${port} is open`);
      }],
  ];
  try {
    for (const [what, args, env, check] of cases) {
      await t.test(what, async () => {
        const home = freshHome({ settings: oneCalendar });
        const program = await startProgram({ display, home, args, env, waitForPages: [] });
        try {
          await waitFor(() => display.findWindows({ name: '^Orvandel Overlay$', onlyVisible: true }).length === 1,
            { timeout: 30000, what: `the overlay (${what})` });
          await check();
          assert.equal(program.child.exitCode, null, what);
        } finally {
          await program.stop();
          home.remove();
        }
      });
    }
  } finally {
    await display.stop();
  }
});

test('closing the settings window hides it; "Impostazioni…" brings it back as it was, focused', async () => {
  await withRun({ displayOptions: { windowManager: true, tray: true } }, async ({ display, program }) => {
    const main = await program.page('index.html');
    await settingsShownAndFocused(display, main, 'the settings page to show itself');
    await main.evaluate('window.__sameDocument = "still here"; true');

    const closeWith = {
      'Alt+F4': async () => display.x('xdotool', ['key', 'alt+F4']),
      'the close button': async () => {
        // The window manager's close button sits at the right end of the title bar.
        const g = display.geometry(settingsWindow(display));
        const bar = g.frameTop;
        await display.click(g.x + g.width - bar / 2, g.y - bar / 2);
      },
    };
    const typed = [];
    for (const [how, close] of Object.entries(closeWith)) {
      await main.evaluate(`document.getElementById('add-calendar').click();
        document.querySelector('#calendar-list > :last-child .cal-name').focus(); true`);
      const text = `Riunioni ${typed.length + 1}`;
      display.x('xdotool', ['type', '--delay', '20', text]);
      typed.push(text);
      await waitFor(async () => (await main.evaluate(
        `document.querySelector('#calendar-list > :last-child .cal-name').value`)) === text, { what: 'the typed name' });

      await close();
      await settingsHidden(display, main, `the settings window hidden by ${how}`);
      await sleep(300);
      assert.equal(program.child.exitCode, null, `${how} does not end the program`);

      await chooseTrayItem(display, 'settings');
      await settingsShownAndFocused(display, main, `the settings window back after ${how}`);
      assert.deepEqual(await main.evaluate(`[...document.querySelectorAll('.cal-name')].map((i) => i.value)`), typed);
      assert.equal(await main.evaluate('window.__sameDocument'), 'still here', 'the page was not reloaded');
    }

    // Chosen again while shown but behind another window: the focus comes back.
    display.spawnClient('xmessage', ['-center', 'altra finestra']);
    await waitFor(() => display.activeWindow() !== settingsWindow(display), { what: 'focus elsewhere' });
    await chooseTrayItem(display, 'settings');
    await settingsShownAndFocused(display, main, 'the settings window focused again');
  });
});

test('without a system tray the settings window shows itself, says why on stderr, and closing it ends the program',
  async () => {
    const closeWith = [
      ['Alt+F4', (display) => display.x('xdotool', ['key', 'alt+F4'])],
      ['the close button', async (display) => {
        const g = display.geometry(settingsWindow(display));
        await display.click(g.x + g.width - g.frameTop / 2, g.y - g.frameTop / 2);
      }],
    ];
    for (const [how, close] of closeWith) {
      await withRun({ displayOptions: { windowManager: true, tray: false }, settings: oneCalendar },
        async ({ display, program, home }) => {
          const main = await program.page('index.html');
          await settingsShownAndFocused(display, main, `the settings window shown without a tray (${how})`);
          assert.match(program.stderr, /^no system tray found: showing the settings window; closing it ends the program$/m);
          await main.evaluate(`(async () => {
            const path = 'settings.json';
            await __host.call('store', 'load', { path });
            await __host.call('store', 'set', { path, key: 'e2eUnsaved', value: 'scritto' });
          })()`);

          await close(display);
          const { code, signal } = await program.exited(10000);
          assert.deepEqual({ code, signal }, { code: 0, signal: null }, `${how}: ${program.stderr.slice(-2000)}`);
          const stored = JSON.parse(home.readSettings());
          assert.deepEqual(stored.settings, oneCalendar.settings);
          assert.equal(stored.e2eUnsaved, 'scritto', 'the store wrote what was set, as on "Esci"');
          assert.deepEqual(display.findWindows({ name: 'Orvandel' }), [], 'no window stays behind');
        });
    }
  });

test('with a system tray nothing is said about a missing one', async () => {
  await withRun({ displayOptions: { windowManager: true }, settings: oneCalendar }, async ({ display, program }) => {
    const main = await program.page('index.html');
    await settingsHidden(display, main, 'the hidden settings window');
    await trayIcon(display);
    assert.doesNotMatch(program.stderr, /no system tray/);
  });
});

test('the tray icon opens its menu on a left or right click; "Prova animazione ✨" starts a demo flight',
  async () => {
    await withRun({ displayOptions: { windowManager: true, tray: true, compositor: true }, settings: oneCalendar },
      async ({ display, program }) => {
        const overlay = await program.page('overlay.html');
        await waitFor(() => overlay.evaluate('document.documentElement.dataset.ready === "true"'),
          { what: 'overlay ready' });
        const icon = await trayIcon(display);
        assert.ok(icon.viewable);

        for (const [button, name] of [[1, 'left'], [3, 'right']]) {
          const menu = await openTrayMenu(display, button);
          // Three items of one height each, below or beside the icon, on screen.
          assert.ok(menu.x >= 0 && menu.x + menu.width <= display.width, `menu on screen (${JSON.stringify(menu)})`);
          assert.ok(menu.height >= 3 * 16 && menu.height <= 3 * 40, `three rows (${menu.height} px)`);
          display.screenshot(artifactPath(`tray-menu-${name}.png`));
          display.x('xdotool', ['key', 'Escape']);
          await waitFor(() => display.findWindows({ classname: '^orvandel$', onlyVisible: true })
            .every((id) => id !== menu.id), { what: 'the menu to close' });
        }

        assert.equal(await overlay.evaluate('document.getElementById("stage").childElementCount'), 0);
        await chooseTrayItem(display, 'demo');
        const banner = await waitFor(() => overlay.evaluate(`(() => {
          const stage = document.getElementById('stage');
          return stage.childElementCount > 0 && stage.textContent.includes('Demo') ? stage.textContent : null;
        })()`), { what: 'the demo flight on the overlay' });
        assert.match(banner, /Demo/);
        await sleep(700);
        display.screenshot(artifactPath('tray-demo-flight.png'));
        assert.equal(program.child.exitCode, null);
      });
  });

test('"Esci" ends the program with code 0 after the store has written what the pages set', async () => {
  await withRun({ displayOptions: { windowManager: true, tray: true }, settings: oneCalendar },
    async ({ display, program, home }) => {
      const main = await program.page('index.html');
      const overlay = await program.page('overlay.html');
      await main.evaluate(`(async () => {
        const path = 'settings.json';
        await __host.call('store', 'load', { path });
        await __host.call('store', 'set', { path, key: 'e2eSaved', value: 'salvato' });
        await __host.call('store', 'save', { path });
        await __host.call('store', 'set', { path, key: 'e2eUnsaved', value: { n: 1 } });
      })()`);
      await overlay.evaluate(`(async () => {
        const path = 'settings.json';
        await __host.call('store', 'load', { path });
        await __host.call('store', 'set', { path, key: 'e2eFromOverlay', value: [1, 2] });
      })()`);
      assert.equal(JSON.parse(home.readSettings()).e2eUnsaved, undefined, 'nothing written before the exit');

      await chooseTrayItem(display, 'quit');
      const { code, signal } = await program.exited(10000);
      assert.deepEqual({ code, signal }, { code: 0, signal: null }, program.stderr.slice(-2000));
      assert.doesNotMatch(program.stderr, /renderer process ended/, 'pages that end with the program are no loss');
      const stored = JSON.parse(home.readSettings());
      assert.deepEqual(stored.settings, oneCalendar.settings);
      assert.equal(stored.e2eSaved, 'salvato');
      assert.deepEqual(stored.e2eUnsaved, { n: 1 });
      assert.deepEqual(stored.e2eFromOverlay, [1, 2]);
      assert.deepEqual(display.findWindows({ name: '^Orvandel Overlay$' }), []);
    });
});

test('the running copy holds the store\'s lock beside its folder until "Esci", and the next launch runs', async () => {
  await withRun({ displayOptions: { windowManager: true, tray: true }, settings: oneCalendar },
    async ({ display, program, home }) => {
      await program.page('overlay.html');
      assert.ok(lstatSync(`${home.storeDir}.lock`).isFile(), 'the lock beside the store folder');
      const address = readFileSync(`${home.storeDir}.address`, 'utf8').trim();
      assert.equal(address, join(home.runtimeDir, 'app.orvandel.desktop.instance'));
      assert.ok(lstatSync(address).isSocket());
      assert.deepEqual(readdirSync(home.storeDir), ['settings.json'], 'nothing of it in the store folder');

      await chooseTrayItem(display, 'quit');
      const { code } = await program.exited(10000);
      assert.equal(code, 0, program.stderr.slice(-2000));
      assert.deepEqual(readdirSync(home.dataHome), ['app.orvandel.desktop'], 'the lock and the address are gone');

      const next = await startProgram({ display, home });
      try {
        await sleep(500);
        assert.equal(next.child.exitCode, null, next.stderr);
        overlayWindow(display);
      } finally {
        await next.stop();
      }
    });
});

test('a failing start-up hook ends the process with code 101 and its message on stderr', async () => {
  const display = await startDisplay({ windowManager: true, tray: true });
  const home = freshHome({ settings: oneCalendar });
  let failing;
  try {
    failing = await startProgram({ display, home, binary: failingSetupPath, waitForPages: [] });
    const { code } = await failing.exited(20000);
    assert.equal(code, 101);
    assert.match(failing.stderr,
      /^Failed to setup app: error encountered during setup hook: test build: setup refused$/m);
    assert.deepEqual(display.findWindows({ name: 'Orvandel' }), [], 'no window stays behind');
    assert.deepEqual(JSON.parse(readFileSync(home.settingsFile, 'utf8')), oneCalendar, 'the settings kept');
  } finally {
    await failing?.stop();
    await display.stop();
    home.remove();
  }
});
