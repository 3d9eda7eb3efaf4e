// Starts the real program under Xvfb and reaches its pages through the engine's remote
// debugging port. Every test gets a fresh HOME and XDG folders; stop() ends all it started.

import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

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

function track(child, name) {
  const output = { stdout: '', stderr: '' };
  child.stdout?.on('data', (d) => { output.stdout += d; });
  child.stderr?.on('data', (d) => { output.stderr += d; });
  child.exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
  child.output = output;
  child.label = name;
  return child;
}

/**
 * A virtual X display with, on request, a window manager and a compositor, and a tray host
 * unless `tray: false` (the program is a tray program; without a tray it shows its settings).
 * `whiteRoot`: the root window is white instead of black, so that a black window shows.
 */
export async function startDisplay({ width = 1280, height = 800, windowManager = false, tray = true,
  compositor = false, whiteRoot = false } = {}) {
  const xvfb = track(spawn('Xvfb', ['-displayfd', '1', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp',
    ...(whiteRoot ? ['-wr'] : [])], { stdio: ['ignore', 'pipe', 'pipe'] }), 'Xvfb');
  const number = await new Promise((resolveNumber, reject) => {
    let text = '';
    xvfb.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolveNumber(text.trim());
    });
    xvfb.on('exit', () => reject(new Error(`Xvfb ended: ${xvfb.output.stderr}`)));
  });
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  const helpers = [];
  if (windowManager) {
    // An empty config makes openbox show a syntax-error dialog that takes the focus; its stock
    // configuration brings the usual bindings (Alt+F4, the title bar's close button).
    const config = existsSync('/etc/xdg/openbox/rc.xml') ? ['--config-file', '/etc/xdg/openbox/rc.xml'] : [];
    helpers.push(track(spawn('openbox', config, { env, stdio: 'ignore' }), 'openbox'));
    await sleep(300);
  }
  if (tray) {
    helpers.push(track(spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '32',
      '--SetDockType', 'true', '--transparent', 'false', '--tint', '0x202020'], { env, stdio: 'ignore' }), 'trayer'));
    // The program asks once at its start whether a tray is there.
    try {
      await waitFor(() => spawnSync('xdotool', ['search', '--class', '^trayer$'],
        { env, timeout: 5000 }).status === 0, { timeout: 20000, what: 'the tray host' });
    } catch (e) {
      for (const child of [...helpers, xvfb]) child.kill('SIGTERM');
      throw e;
    }
    await sleep(300);
  }
  if (compositor) {
    helpers.push(track(spawn('xcompmgr', [], { env, stdio: 'ignore' }), 'xcompmgr'));
    await sleep(200);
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
      const text = this.x('xwininfo', ['-id', String(id)]);
      const field = (label) => Number(new RegExp(`${label}:\\s*(-?\\d+)`).exec(text)[1]);
      return {
        x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'),
        frameLeft: field('Relative upper-left X'), frameTop: field('Relative upper-left Y'),
        width: field('Width'), height: field('Height'),
        viewable: /Map State:\s*IsViewable/.test(text),
      };
    },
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
