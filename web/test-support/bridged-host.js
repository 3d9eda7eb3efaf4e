// The real page bridge (bridge/host-bridge.js, as the host injects it) over a fake host, with
// a channel that reads the arguments as strictly as the host does: JSON whose text holds a
// lone UTF-16 surrogate is refused with the host's own text. Answers go back as JSON text.
//
//   const fake = createFakeHost();
//   globalThis.__host = bridgedPage(fake, 'main');

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const SOURCE = readFileSync(fileURLToPath(new globalThis.URL('../bridge/host-bridge.js', import.meta.url)), 'utf8');

function signal() {
  const handlers = [];
  return { connect: (handler) => handlers.push(handler), fire: (...args) => handlers.forEach((h) => h(...args)) };
}

/** Whether every text in the value, keys included, is whole UTF-16 (what a strict reader takes). */
function whole(value) {
  if (typeof value === 'string') return value.isWellFormed();
  if (Array.isArray(value)) return value.every(whole);
  if (value && typeof value === 'object') return Object.entries(value).every(([k, v]) => k.isWellFormed() && whole(v));
  return true;
}

/** The host's reading of an argument text: the value, or undefined when it refuses it. */
function readStrictly(json) {
  try {
    const value = JSON.parse(json);
    return whole(value) ? { value } : undefined;
  } catch {
    return undefined;
  }
}

/** Injects the bridge into a window of its own and answers its requests from `fake`'s page `label`. */
export function bridgedPage(fake, label = 'main') {
  const page = fake.pageBridge(label);
  const unlisteners = new Map();
  const host = { reply_part: signal(), reply: signal(), event: signal() };
  const answer = (id, work) => {
    Promise.resolve().then(work).then(
      (value) => host.reply.fire(id, true, JSON.stringify(value === undefined ? null : value)),
      (error) => host.reply.fire(id, false, String(error)),
    );
  };
  host.request = (id, kind, name, operation, json) => {
    const read = readStrictly(json);
    if (!read) {
      answer(id, () => { throw 'arguments are not valid JSON'; });
      return;
    }
    const args = read.value;
    if (kind === 'invoke') return answer(id, () => page.invoke(name, args));
    if (name !== 'event') return answer(id, () => page.call(name, operation, args));
    if (operation === 'emit') return answer(id, () => page.emit(args.event, args.payload));
    if (operation === 'emit_to') return answer(id, () => page.emitTo(args.label, args.event, args.payload));
    if (operation === 'listen') {
      return answer(id, async () => {
        unlisteners.set(args.id, await page.listen(args.event,
          (e) => host.event.fire(args.id, e.event, JSON.stringify(e.payload))));
        return null;
      });
    }
    if (operation === 'unlisten') return answer(id, () => { unlisteners.get(args.id)?.(); return null; });
    return answer(id, () => { throw `event.${operation} not allowed`; });
  };
  function QWebChannel(transport, onReady) { onReady({ objects: { orvandelHost: host } }); }
  const win = {};
  new Function('window', 'QWebChannel', 'qt', 'console', SOURCE)(win, QWebChannel, { webChannelTransport: {} }, globalThis.console);
  return win.__host;
}
