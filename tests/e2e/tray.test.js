// The tray as the user meets it: one that comes up after the program, and what the menu and
// the icon say.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { launch, startDisplay, freshHome, startProgram, artifactPath, sleep, waitFor } from './harness.js';
import { startAccessibility } from './support/accessibility.js';
import { startLateTray } from './support/late-tray.js';
import { SETTINGS_NAME, oneCalendar } from './support/settings-window.js';
import { trayIcon, openTrayMenu, chooseTrayItem } from './support/tray-menu.js';

test('with a tray that comes up after the program, closing the settings window hides it and "Esci" ends it',
  { timeout: 120_000 }, async () => {
    // A compositor only so that the screenshots show what lies under the overlay.
    const run = await launch({ displayOptions: { windowManager: true, tray: false, compositor: true }, settings: oneCalendar });
    const { display, program } = run;
    try {
      const main = await program.page('index.html');
      // Started without a tray: the settings window shows, as it always did.
      await waitFor(async () => display.findWindows({ name: SETTINGS_NAME, onlyVisible: true }).length === 1
        && (await main.evaluate('document.visibilityState')) === 'visible', { what: 'the settings window shown' });
      assert.match(program.stderr, /^no system tray found: showing the settings window; closing it ends the program$/m);

      await sleep(3000);
      // Up once trayer owns the tray selection, as the program judges a tray.
      await startLateTray(display);
      await trayIcon(display); // docked
      display.screenshot(artifactPath('late-tray-docked.png'));

      const settings = display.findWindows({ name: SETTINGS_NAME, onlyVisible: true })[0];
      display.x('xdotool', ['windowactivate', '--sync', settings]);
      display.x('xdotool', ['key', 'alt+F4']);
      await waitFor(async () => display.findWindows({ name: SETTINGS_NAME, onlyVisible: true }).length === 0
        && (await main.evaluate('document.visibilityState')) === 'hidden', { timeout: 20000, what: 'the settings window hidden' });
      await sleep(1000);
      assert.equal(program.child.exitCode, null, `closing the window did not end the program: ${program.stderr.slice(-1500)}`);
      display.screenshot(artifactPath('late-tray-settings-closed.png'));

      await chooseTrayItem(display, 'settings');
      await waitFor(() => display.findWindows({ name: SETTINGS_NAME, onlyVisible: true }).length === 1,
        { timeout: 20000, what: 'the settings window back from the tray' });

      await chooseTrayItem(display, 'quit');
      const { code, signal } = await program.exited(20000);
      assert.deepEqual({ code, signal }, { code: 0, signal: null }, program.stderr.slice(-2000));
    } finally {
      await run.stop();
    }
  });

test('the tray icon\'s tooltip and its menu\'s three items read as they should', { timeout: 120_000 }, async () => {
  const display = await startDisplay({ windowManager: true });
  const home = freshHome({ settings: oneCalendar });
  const a11y = await startAccessibility(display, home);
  let program;
  try {
    program = await startProgram({ display, home, env: a11y.env });
    const app = await a11y.application('Orvandel');
    const icon = await trayIcon(display);

    // The tooltip shows while the pointer rests on the icon.
    display.x('xdotool', ['mousemove', String(icon.x + icon.width / 2), String(icon.y + icon.height / 2)]);
    const tip = await waitFor(() => app.windows().find((w) => w.role === 'tool tip'),
      { timeout: 20000, what: 'the tooltip' });
    assert.equal(tip.name, 'Orvandel — le tue call in arrivo');
    display.screenshot(artifactPath('tray-tooltip.png'));

    await openTrayMenu(display, 1);
    const menu = await waitFor(() => a11y.popupMenu(app), { timeout: 30000, what: 'the menu among the accessible objects' });
    const items = app.children(menu.path);
    assert.deepEqual(items.map((i) => [i.role, i.name]),
      [['menu item', 'Impostazioni…'], ['menu item', 'Prova animazione ✨'], ['menu item', 'Esci']]);
    display.screenshot(artifactPath('tray-menu-texts.png'));
    display.x('xdotool', ['key', 'Escape']);
    await sleep(200);
  } finally {
    await program?.stop();
    await a11y.stop();
    await display.stop();
    home.remove();
  }
});
