// Starts the real program under Xvfb and reaches its pages through the engine's remote
// debugging port. Every test gets a fresh HOME and XDG folders; stop() ends all it started.

import { execFile, spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { connectX } from './support/x-connection.js';
import { endChild, startWatched, track } from './support/watched-start.js';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../..');
const requireFromWeb = createRequire(join(repoRoot, 'web/package.json'));
const CDP = requireFromWeb('chrome-remote-interface');

export const programPath = resolve(process.env.ORVANDEL_BINARY || join(repoRoot, 'build/orvandel'));
export const failingSetupPath = join(dirname(programPath), 'orvandel_failing_setup');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Where a test keeps a picture to look at afterwards ($ORVANDEL_E2E_ARTIFACTS or a temp folder). */
export function artifactPath(name) {
  const folder = process.env.ORVANDEL_E2E_ARTIFACTS || join(tmpdir(), 'orvandel-e2e-artifacts');
  mkdirSync(folder, { recursive: true });
  return join(folder, name);
}

export async function waitFor(check, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}${last instanceof Error ? `: ${last.message}` : ''}`);
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

/** Runs a command without holding up the other tests of this file; resolves with its status. */
function run(command, args, options) {
  return new Promise((resolveRun) => {
    execFile(command, args, options, (error, stdout) => resolveRun({ status: error ? (error.code ?? 1) : 0, stdout }));
  });
}

// Each helper gets this long to show its sign of life, and is started this many times at most.
const HELPER_TIMEOUT = 20000;
const HELPER_ATTEMPTS = 3;

/** Whether the selection `name` has an owner on the display. */
const owned = async (x, name) => (await x.selectionOwner(name)) !== 0;

/**
 * Takes something that shows the screen (a screenshot and what it is measured against) again
 * and again until `shows(value)` holds: a busy machine can leave the last frame undrawn for a
 * while. Resolves with the first value that shows it, or with the last one after `timeout` ms,
 * for the caller's own assertions to judge and report.
 */
export async function retakeUntil(take, shows, { timeout = 15000, interval = 250 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await take();
    if (shows(value) || Date.now() >= deadline) return value;
    await sleep(interval);
  }
}

// The tray host and the compositor, as startDisplay starts them and as a test starts them later.
const TRAY_HOST = {
  name: 'trayer', command: 'trayer', what: 'the tray host', selection: '_NET_SYSTEM_TRAY_S0',
  args: ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '32',
    '--SetDockType', 'true', '--transparent', 'false', '--tint', '0x202020'],
  // The program asks whether a tray is there by the owner of the tray selection; trayer takes
  // it once its panel is made.
  ready: async (x, env) => (await owned(x, '_NET_SYSTEM_TRAY_S0'))
    && (await run('xdotool', ['search', '--class', '^trayer$'], { env, timeout: 5000 })).status === 0,
};
// The toolkit sees a compositor by the owner of this selection.
const COMPOSITOR = { name: 'xcompmgr', command: 'xcompmgr', what: 'the compositor', selection: '_NET_WM_CM_S0',
  ready: (x) => owned(x, '_NET_WM_CM_S0') };

/**
 * An X server on a free display; up once it has named its display and answers there. It does
 * not reset when its last client leaves: a reset closes the connections of clients arriving
 * meanwhile (the check's own, a helper's, the program's).
 */
async function startXServer(width, height, { whiteRoot = false } = {}) {
  return startWatched({
    name: 'Xvfb',
    command: 'Xvfb',
    args: ['-displayfd', '1', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset',
      ...(whiteRoot ? ['-wr'] : [])],
    pipeStdout: true,
    what: 'the X server',
    timeout: HELPER_TIMEOUT,
    attempts: HELPER_ATTEMPTS,
    ready: async (child) => {
      const number = /^(\d+)\n/.exec(child.output.stdout)?.[1];
      if (number === undefined) return null;
      const x = await connectX(`:${number}`);
      x.close();
      return number;
    },
  });
}

/** Finding X windows and their geometry on the display of `env`, with xdotool and xwininfo. */
export function windowQueries(env) {
  const x = (command, args) => {
    const r = spawnSync(command, args, { env, encoding: 'utf8', timeout: 15000 });
    if (r.status !== 0) throw new Error(`${command} ${args.join(' ')} failed: ${r.stderr}`);
    return r.stdout;
  };
  return {
    /** Ids of the windows that `xdotool search` finds ({name, classname, class} are regexes); [] for none. */
    findWindows({ name, classname, className, onlyVisible = false } = {}) {
      const args = ['search'];
      if (onlyVisible) args.push('--onlyvisible');
      if (name !== undefined) args.push('--name', name);
      if (classname !== undefined) args.push('--classname', classname);
      if (className !== undefined) args.push('--class', className);
      const r = spawnSync('xdotool', args, { env, encoding: 'utf8', timeout: 15000 });
      return r.status === 0 ? r.stdout.split('\n').filter(Boolean) : [];
    },
    /** Where a window lies on the screen (its client area) and whether it is mapped, from xwininfo. */
    geometry(id) {
      const text = x('xwininfo', ['-id', String(id)]);
      const field = (label) => Number(new RegExp(`${label}:\\s*(-?\\d+)`).exec(text)[1]);
      return {
        x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'),
        frameLeft: field('Relative upper-left X'), frameTop: field('Relative upper-left Y'),
        width: field('Width'), height: field('Height'),
        viewable: /Map State:\s*IsViewable/.test(text),
      };
    },
  };
}

/**
 * A virtual X display with, on request, a window manager and a compositor, and a tray host
 * unless `tray: false` (the program is a tray program; without a tray it shows its settings).
 * Each helper is waited for until it does its job (owns its selection), and started again if
 * it ends or hangs first. `whiteRoot`: the root window is white instead of black, so that a
 * black window shows.
 */
export async function startDisplay({ width = 1280, height = 800, windowManager = false, tray = true,
  compositor = false, whiteRoot = false } = {}) {
  const xvfb = await startXServer(width, height, { whiteRoot });
  const display = `:${xvfb.ready}`;
  const env = { ...process.env, DISPLAY: display };
  const helpers = [];
  let x = null;
  const helper = async (options) => {
    const child = await startWatched({ env, timeout: HELPER_TIMEOUT, attempts: HELPER_ATTEMPTS, ...options });
    helpers.push(child);
    return child;
  };
  try {
    x = await connectX(display);
    if (windowManager) {
      // An empty config makes openbox show a syntax-error dialog that takes the focus; its stock
      // configuration brings the usual bindings (Alt+F4, the title bar's close button).
      const config = existsSync('/etc/xdg/openbox/rc.xml') ? ['--config-file', '/etc/xdg/openbox/rc.xml'] : [];
      // Up once it manages the screen and names its check window, which clients read.
      await helper({ name: 'openbox', command: 'openbox', args: config, what: 'the window manager',
        ready: async () => {
          if (!(await owned(x, 'WM_S0'))) return false;
          const check = await x.cardinalProperty(x.root, '_NET_SUPPORTING_WM_CHECK');
          return check !== null && check !== 0 && x.windowExists(check);
        } });
    }
    if (tray) await helper({ ...TRAY_HOST, ready: () => TRAY_HOST.ready(x, env) });
    if (compositor) await helper({ ...COMPOSITOR, ready: () => COMPOSITOR.ready(x) });
  } catch (e) {
    for (const child of helpers.reverse()) await endChild(child);
    await endChild(xvfb);
    throw e;
  } finally {
    x?.close();
  }
  return {
    display,
    env,
    width,
    height,
    /** Runs an X client (xdotool, import, xprop...) on this display and returns its stdout. */
    x(command, args) {
      const r = spawnSync(command, args, { env, encoding: 'utf8', timeout: 15000 });
      if (r.status !== 0) throw new Error(`${command} ${args.join(' ')} failed: ${r.stderr}`);
      return r.stdout;
    },
    screenshot(path, window = 'root') {
      mkdirSync(dirname(path), { recursive: true });
      this.x('import', ['-window', window, path]);
      return path;
    },
    ...windowQueries(env),
    /** The id of the window that the window manager reports as active, or null. */
    activeWindow() {
      const r = spawnSync('xdotool', ['getactivewindow'], { env, encoding: 'utf8', timeout: 15000 });
      return r.status === 0 ? r.stdout.trim() : null;
    },
    /** The atoms of a window's _NET_WM_STATE. */
    netWmState(id) {
      const text = this.x('xprop', ['-id', String(id), '_NET_WM_STATE']);
      return (/=\s*(.*)$/m.exec(text)?.[1] ?? '').split(',').map((a) => a.trim()).filter(Boolean);
    },
    /** Moves the pointer, lets the program notice it, then clicks (the cursor watcher polls). */
    async click(px, py, { button = 1, settle = 250 } = {}) {
      this.x('xdotool', ['mousemove', String(Math.round(px)), String(Math.round(py))]);
      await sleep(settle);
      this.x('xdotool', ['click', String(button)]);
    },
    /** Whether the selection `name` (e.g. "_NET_WM_CM_S0") has an owner now. */
    async selectionOwned(name) {
      const connection = await connectX(display);
      try {
        return await owned(connection, name);
      } finally {
        connection.close();
      }
    },
    /**
     * Starts a helper later on, as startDisplay does: resolves once it does its job, started
     * again if it ends or hangs first; stop() ends it. `which`: 'tray' or 'compositor'.
     */
    async startHelper(which) {
      const spec = { tray: TRAY_HOST, compositor: COMPOSITOR }[which];
      const connection = await connectX(display);
      try {
        const child = await startWatched({ env, timeout: HELPER_TIMEOUT, attempts: HELPER_ATTEMPTS, ...spec,
          ready: () => spec.ready(connection, env) });
        child.selection = spec.selection;
        helpers.push(child);
        return child;
      } finally {
        connection.close();
      }
    },
    /** Ends a helper of startHelper; resolves once the selection it owned has no owner. */
    async stopHelper(child, { timeout = 20000 } = {}) {
      await endChild(child);
      if (child.selection) {
        await waitFor(async () => !(await this.selectionOwned(child.selection)),
          { timeout, what: `${child.selection} without an owner after ${child.label} ended` });
      }
    },
    /** Starts one more X client on this display; stop() ends it. */
    spawnClient(command, args = []) {
      const child = track(spawn(command, args, { env, stdio: 'ignore' }), command);
      helpers.push(child);
      return child;
    },
    async stop() {
      for (const child of [...helpers].reverse()) child.kill('SIGTERM');
      xvfb.kill('SIGTERM');
      await Promise.race([xvfb.exited, sleep(3000)]);
    },
  };
}

/**
 * Fresh HOME and XDG folders. `settings` becomes the store file: an object as JSON, a text or
 * a Buffer as it is.
 */
export function freshHome({ settings } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'orvandel-e2e-'));
  const dirs = {
    home,
    dataHome: join(home, 'data'),
    configHome: join(home, 'config'),
    cacheHome: join(home, 'cache'),
    runtimeDir: join(home, 'runtime'),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true, mode: 0o700 });
  dirs.storeDir = join(dirs.dataHome, 'app.orvandel.desktop');
  dirs.settingsFile = join(dirs.storeDir, 'settings.json');
  if (settings !== undefined) {
    mkdirSync(dirs.storeDir, { recursive: true });
    writeFileSync(dirs.settingsFile, typeof settings === 'string' || Buffer.isBuffer(settings) ? settings
      : JSON.stringify(settings, null, 2));
  }
  dirs.readSettings = () => (existsSync(dirs.settingsFile) ? readFileSync(dirs.settingsFile, 'utf8') : null);
  dirs.remove = () => rmSync(home, { recursive: true, force: true });
  return dirs;
}

export function programEnv(display, home, extra = {}) {
  return {
    ...process.env,
    DISPLAY: display.display,
    HOME: home.home,
    XDG_DATA_HOME: home.dataHome,
    XDG_CONFIG_HOME: home.configHome,
    XDG_CACHE_HOME: home.cacheHome,
    XDG_RUNTIME_DIR: home.runtimeDir,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    LANG: 'C.UTF-8',
    // The single running copy is per user: one user per home keeps test runs that overlap
    // (and a copy the developer has open) from handing over to each other.
    USER: `e2e-${basename(home.home)}`,
    ...extra,
  };
}

/** Starts the program; resolves once both pages answer on the debugging port. */
export async function startProgram({ display, home, args = [], env = {}, binary = programPath,
  waitForPages = ['index.html', 'overlay.html'] } = {}) {
  const port = await freePort();
  // A variable given as null is left out (e.g. QTWEBENGINE_REMOTE_DEBUGGING: null, no port).
  const childEnv = programEnv(display, home, { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`, ...env });
  for (const [key, value] of Object.entries(childEnv)) if (value === null || value === undefined) delete childEnv[key];
  const child = track(spawn(binary, args, {
    env: childEnv,
    stdio: ['ignore', 'pipe', 'pipe'],
    cwd: home.home,
  }), 'orvandel');
  const program = {
    child,
    port,
    display,
    home,
    get stdout() { return child.output.stdout; },
    get stderr() { return child.output.stderr; },
    async targets() {
      return CDP.List({ host: '127.0.0.1', port });
    },
    /**
     * A page client for the page whose address ends with `page` (e.g. "overlay.html"); `not`
     * skips a target id (a page that was replaced).
     */
    async page(page, { not, timeout } = {}) {
      const target = await waitFor(async () => (await this.targets())
        .find((t) => t.type === 'page' && t.url.endsWith(page) && t.id !== not), { what: `page ${page}`, timeout });
      const client = await CDP({ host: '127.0.0.1', port, target });
      await client.Runtime.enable();
      const pageClient = {
        client,
        target,
        async evaluate(expression) {
          const r = await client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true });
          if (r.exceptionDetails) {
            const d = r.exceptionDetails;
            throw new Error(`evaluation failed: ${d.exception?.description ?? d.exception?.value ?? d.text}`);
          }
          return r.result.value;
        },
        async screenshot(path) {
          await client.Page.enable();
          const { data } = await client.Page.captureScreenshot({ format: 'png' });
          mkdirSync(dirname(path), { recursive: true });
          writeFileSync(path, Buffer.from(data, 'base64'));
          return path;
        },
        async close() { await client.close(); },
      };
      this.clients.push(pageClient);
      return pageClient;
    },
    clients: [],
    async exited(timeout = 15000) {
      return Promise.race([child.exited, sleep(timeout).then(() => { throw new Error('program did not exit'); })]);
    },
    async stop() {
      for (const c of this.clients) await c.close().catch(() => {});
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const done = await Promise.race([child.exited, sleep(5000).then(() => null)]);
        if (!done) {
          child.kill('SIGKILL');
          await child.exited;
        }
      }
    },
  };
  if (waitForPages.length) {
    await waitFor(async () => {
      if (child.exitCode !== null) throw new Error(`program ended early: ${child.output.stderr}`);
      const list = await program.targets();
      return waitForPages.every((p) => list.some((t) => t.url.endsWith(p)));
    }, { timeout: 30000, what: 'both pages' });
  }
  return program;
}

/** One display, one fresh home and the program; stop() ends all of them. */
export async function launch({ displayOptions = {}, settings, args, env, binary, waitForPages } = {}) {
  const display = await startDisplay(displayOptions);
  const home = freshHome({ settings });
  let program;
  try {
    program = await startProgram({ display, home, args, env, binary, waitForPages });
  } catch (e) {
    await display.stop();
    home.remove();
    throw e;
  }
  return {
    display,
    home,
    program,
    async stop() {
      await program.stop();
      await display.stop();
      home.remove();
    },
  };
}
