// What the program tells assistive technology (AT-SPI over D-Bus), read as a screen reader
// would: a session bus of its own, on which the accessibility bus comes up on request, and the
// toolkit's accessibility switched on for the program.

import { spawnSync } from 'node:child_process';

import { waitFor } from '../harness.js';
import { endChild, startWatched } from './watched-start.js';

const ROOT = '/org/a11y/atspi/accessible/root';
const paths = (text) => [...text.matchAll(/'(\/org\/a11y\/atspi\/accessible\/[^']+)'/g)].map((m) => m[1]);

export async function startAccessibility(display, home) {
  const env = { ...process.env, DISPLAY: display.display, HOME: home.home, XDG_RUNTIME_DIR: home.runtimeDir };
  // Up once it has printed its address and answers there; started again if it ends or hangs first.
  const bus = await startWatched({ name: 'dbus-daemon', command: 'dbus-daemon', env, pipeStdout: true,
    args: ['--session', '--nofork', '--print-address=1'], what: 'the session bus', timeout: 20000,
    ready: (child) => {
      const printed = child.output.stdout;
      const address = printed.includes('\n') && printed.split('\n')[0].trim();
      if (!address) return null;
      const r = spawnSync('gdbus', ['call', '--address', address, '--dest', 'org.freedesktop.DBus', '--object-path',
        '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.GetId'], { encoding: 'utf8', timeout: 10000 });
      return r.status === 0 ? address : null;
    } });
  const address = bus.ready;
  const gdbus = (args) => {
    const r = spawnSync('gdbus', args, { env: { ...env, DBUS_SESSION_BUS_ADDRESS: address }, encoding: 'utf8', timeout: 10000 });
    return r.status === 0 ? r.stdout.trim() : null;
  };
  let a11y = null;
  const call = (dest, path, method, ...args) => {
    a11y ??= /'([^']+)'/.exec(gdbus(['call', '--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus',
      '--method', 'org.a11y.Bus.GetAddress']) ?? '')?.[1] ?? null;
    if (!a11y) return null;
    return gdbus(['call', '--address', a11y, '--dest', dest, '--object-path', path, '--method', method, ...args]);
  };
  const property = (dest, path, name) => {
    const text = call(dest, path, 'org.freedesktop.DBus.Properties.Get', 'org.a11y.atspi.Accessible', name);
    return text === null ? null : /<'?(.*?)'?>/.exec(text)?.[1] ?? null;
  };
  const role = (dest, path) => /\('(.*)',\)/.exec(call(dest, path, 'org.a11y.atspi.Accessible.GetRoleName') ?? '')?.[1] ?? null;
  const node = (dest, path) => ({ dest, path, role: role(dest, path), name: property(dest, path, 'Name') });
  const children = (dest, path) => paths(call(dest, path, 'org.a11y.atspi.Accessible.GetChildren') ?? '')
    .map((p) => node(dest, p));

  return {
    env: { DBUS_SESSION_BUS_ADDRESS: address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON: '1' },
    /** The program's application object, once it has joined the registry. */
    application(name) {
      return waitFor(() => {
        const apps = [...(call('org.a11y.atspi.Registry', ROOT, 'org.a11y.atspi.Accessible.GetChildren') ?? '')
          .matchAll(/'(:[0-9.]+)'/g)].map((m) => m[1]);
        const dest = apps.find((d) => property(d, ROOT, 'Name') === name);
        return dest ? { dest, windows: () => children(dest, ROOT), children: (path) => children(dest, path) } : null;
      }, { timeout: 45000, what: `${name} on the accessibility bus` });
    },
    /**
     * A shown popup menu of the application. The toolkit lists no popup among the application's
     * windows, so its objects are looked up by their ids, which it gives out in order.
     */
    popupMenu(app) {
      const ids = app.windows().map((w) => BigInt(/(\d+)$/.exec(w.path)?.[1] ?? '0'));
      const from = ids.reduce((a, b) => (a > b ? a : b), 0n);
      // Only the role is asked of each id: a look that asks more takes too long on a busy machine.
      for (let id = from + 1n; id < from + 400n; id += 1n) {
        const path = `/org/a11y/atspi/accessible/${id}`;
        if (role(app.dest, path) === 'popup menu') return node(app.dest, path);
      }
      return null;
    },
    async stop() {
      await endChild(bus);
    },
  };
}
