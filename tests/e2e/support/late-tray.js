// A panel's tray that comes up after the program, as at logon: trayer started on an existing
// display, with the same look as the harness's.

/**
 * Starts trayer on `display` and resolves once it owns the tray selection and shows its panel,
 * started again if it ends or hangs first; display.stop() ends it.
 */
export function startLateTray(display) {
  return display.startHelper('tray');
}
