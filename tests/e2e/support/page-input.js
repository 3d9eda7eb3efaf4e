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

/** Text content of the first element matching `selector` (null when there is none). */
export function textOf(page, selector) {
  return page.evaluate(`document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
}
