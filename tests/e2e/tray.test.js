// The tray as the user meets it: one that comes up after the program, and what the menu and
// the icon say.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { launch, artifactPath, sleep, waitFor } from './harness.js';
import { startLateTray } from './support/late-tray.js';
import { SETTINGS_NAME, oneCalendar } from './support/settings-window.js';
import { trayIcon, chooseTrayItem } from './support/tray-menu.js';

test('with a tray that comes up after the program, closing the settings window hides it and "Esci" ends it',
  { timeout: 120_000 }, async () => {
    const run = await launch({ displayOptions: { windowManager: true, tray: false }, settings: oneCalendar });
    const { display, program } = run;
    try {
      const main = await program.page('index.html');
      // Started without a tray: the settings window shows, as it always did.
      await waitFor(async () => display.findWindows({ name: SETTINGS_NAME, onlyVisible: true }).length === 1
        && (await main.evaluate('document.visibilityState')) === 'visible', { what: 'the settings window shown' });
      assert.match(program.stderr, /^no system tray found: showing the settings window; closing it ends the program$/m);

      await sleep(3000);
      await startLateTray(display);
      await trayIcon(display); // docked
      display.screenshot(artifactPath('late-tray-docked.png'));

      const settings = display.findWindows({ name: SETTINGS_NAME, onlyVisible: true })[0];
      display.x('xdotool', ['windowactivate', '--sync', settings]);
      display.x('xdotool', ['key', 'alt+F4']);
      await waitFor(async () => display.findWindows({ name: SETTINGS_NAME, onlyVisible: true }).length === 0
        && (await main.evaluate('document.visibilityState')) === 'hidden', { timeout: 8000, what: 'the settings window hidden' });
      await sleep(1000);
      assert.equal(program.child.exitCode, null, `closing the window did not end the program: ${program.stderr.slice(-1500)}`);
      display.screenshot(artifactPath('late-tray-settings-closed.png'));

      await chooseTrayItem(display, 'settings');
      await waitFor(() => display.findWindows({ name: SETTINGS_NAME, onlyVisible: true }).length === 1,
        { timeout: 8000, what: 'the settings window back from the tray' });

      await chooseTrayItem(display, 'quit');
      const { code, signal } = await program.exited(10000);
      assert.deepEqual({ code, signal }, { code: 0, signal: null }, program.stderr.slice(-2000));
    } finally {
      await run.stop();
    }
  });
