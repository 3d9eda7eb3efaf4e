// User input for a page client of the harness: real mouse clicks and typed text through the
// engine's input domain, so the page sees the same events a user's hand would cause.

/** Scrolls the element into view and returns the centre of its box in viewport pixels. */
async function centreOf(page, selector) {
  const box = await page.evaluate(`(() => {
    const el = document.querySelector(${JSON.stringify(selector)});
    if (!el) return null;
    el.scrollIntoView({ block: 'center', inline: 'center' });
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height };
  })()`);
  if (!box) throw new Error(`no element ${selector}`);
  if (!box.w || !box.h) throw new Error(`element ${selector} is not laid out`);
  return box;
}

/** A left click in the middle of the first element matching `selector`. */
export async function click(page, selector) {
  const { x, y } = await centreOf(page, selector);
  const { Input } = page.client;
  await Input.dispatchMouseEvent({ type: 'mouseMoved', x, y });
  await Input.dispatchMouseEvent({ type: 'mousePressed', x, y, button: 'left', buttons: 1, clickCount: 1 });
  await Input.dispatchMouseEvent({ type: 'mouseReleased', x, y, button: 'left', buttons: 0, clickCount: 1 });
}

/** Clicks into the field, then types `text` into it one character at a time. */
export async function typeInto(page, selector, text) {
  await click(page, selector);
  for (const ch of text) await page.client.Input.insertText({ text: ch });
}

/** Clicks into the field and inserts `text` at once, as a paste does (one input event). */
export async function paste(page, selector, text) {
  await click(page, selector);
  await page.client.Input.insertText({ text });
}

/** Clicks into the field, selects all it holds and types `text` over it. */
export async function retype(page, selector, text) {
  await click(page, selector);
  await page.client.Input.dispatchKeyEvent({ type: 'rawKeyDown', key: 'a', code: 'KeyA', modifiers: 2,
    windowsVirtualKeyCode: 65, commands: ['selectAll'] });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: 'a', code: 'KeyA', modifiers: 2, windowsVirtualKeyCode: 65 });
  for (const ch of text) await page.client.Input.insertText({ text: ch });
}

/** A key press (keyDown and keyUp) on the focused element, e.g. press(page, 'ArrowDown', 40). */
export async function press(page, key, keyCode) {
  await page.client.Input.dispatchKeyEvent({ type: 'keyDown', key, code: key, windowsVirtualKeyCode: keyCode });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key, code: key, windowsVirtualKeyCode: keyCode });
}

/** Text content of the first element matching `selector` (null when there is none). */
export function textOf(page, selector) {
  return page.evaluate(`document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
}
