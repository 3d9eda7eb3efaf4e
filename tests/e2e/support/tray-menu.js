// The program's tray icon inside trayer (started by startDisplay({ tray: true })) and its menu,
// driven with real pointer clicks.

import { waitFor } from '../harness.js';

/** The icon: the one small visible window of ours in the tray at the top right. */
export function trayIcon(display) {
  return waitFor(() => {
    const icons = display.findWindows({ classname: '^orvandel$', onlyVisible: true })
      .map((id) => ({ id, ...display.geometry(id) }))
      .filter((g) => g.width <= 64 && g.height <= 64);
    if (icons.length !== 1) return null;
    const [icon] = icons;
    return icon.y < 32 && icon.x > display.width - 64 ? icon : null;
  }, { timeout: 30000, what: 'the tray icon inside the tray' });
}

/** Clicks the icon with `button` and resolves with the geometry of the menu that opens. */
export async function openTrayMenu(display, button = 1) {
  const icon = await trayIcon(display);
  const known = new Set(display.findWindows({ classname: '^orvandel$', onlyVisible: true }));
  await display.click(icon.x + icon.width / 2, icon.y + icon.height / 2, { button });
  return waitFor(() => {
    const menus = display.findWindows({ classname: '^orvandel$', onlyVisible: true })
      .filter((id) => !known.has(id))
      .map((id) => ({ id, ...display.geometry(id) }))
      .filter((g) => g.width > 80 && g.height >= 45 && g.height < 200);
    return menus.length === 1 ? menus[0] : null;
  }, { what: 'the tray menu' });
}

const rows = { settings: 0, demo: 1, quit: 2 };

/** Opens the menu with a left click, clicks one of its three items by its row, and waits for it to close. */
export async function chooseTrayItem(display, item) {
  const menu = await openTrayMenu(display, 1);
  await display.click(menu.x + menu.width / 2, menu.y + (menu.height * (2 * rows[item] + 1)) / 6);
  await waitFor(() => !display.geometry(menu.id).viewable, { timeout: 3000, what: 'the menu to close' })
    .catch(() => {}); // a menu window may also be destroyed outright
  return menu;
}
