// Calls a host command from a page, as the page's own code would.

/** The command's answer, or "error: …" with the refusal: a refusal is a value to compare, not a throw. */
export const invoke = (page, command, args) => page.evaluate(
  `window.__host.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}).then((v) => v, (e) => 'error: ' + e)`);
