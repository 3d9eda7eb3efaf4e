import { describe, it, expect, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

// The script exactly as the host embeds it, run against a stand-in for Qt's channel client.
const SOURCE = readFileSync(fileURLToPath(new globalThis.URL('./host-bridge.js', import.meta.url)), 'utf8');
const TRANSPORT = { name: 'the page transport' };

function signal() {
  const handlers = [];
  return { connect: (handler) => handlers.push(handler), fire: (...args) => handlers.forEach((h) => h(...args)) };
}

/**
 * Runs the script in a window of its own. `requests` are the messages that reached the host
 * object, [id, kind, name, operation, argsJson]; `ready()` opens the channel when `open` is false.
 */
function injectBridge({ open = true, win = {}, console = { error: vi.fn() } } = {}) {
  const requests = [];
  const host = {
    request: (...message) => requests.push(message),
    reply_part: signal(),
    reply: signal(),
    event: signal(),
  };
  let channels = 0;
  let ready = () => {};
  function QWebChannel(transport, onReady) {
    channels += 1;
    expect(transport).toBe(TRANSPORT);
    ready = () => onReady({ objects: { orvandelHost: host } });
    if (open) ready();
  }
  new Function('window', 'QWebChannel', 'qt', 'console', SOURCE)(win, QWebChannel, { webChannelTransport: TRANSPORT }, console);
  return {
    bridge: win.__host,
    win,
    requests,
    console,
    channels: () => channels,
    ready: () => ready(),
    part: (id, text) => host.reply_part.fire(id, text),
    reply: (id, ok, text) => host.reply.fire(id, ok, text),
    event: (listenerId, name, payload) => host.event.fire(listenerId, name, payload),
  };
}

/** Settles `promise` into { ok, value } without letting a rejection go unhandled. */
function outcome(promise) {
  return promise.then((value) => ({ ok: true, value }), (value) => ({ ok: false, value }));
}

describe('host bridge: answers in pieces', () => {
  it.each([
    ['a value in one reply', [], true, '{"a":[1,"b"]}', { ok: true, value: { a: [1, 'b'] } }],
    ['a value in pieces, joined before it is read', ['"BEGIN:VCAL', 'ENDAR\\r\\nEND'], true, ':VCALENDAR"',
      { ok: true, value: 'BEGIN:VCALENDAR\r\nEND:VCALENDAR' }],
    ['a value cut inside a key and a number', ['{"ke', 'y":12'], true, '34}', { ok: true, value: { key: 1234 } }],
    ['pieces with an empty last one', ['[1,', '2]'], true, '', { ok: true, value: [1, 2] }],
    ['an error text in pieces, joined and left as text', ['Errore ', '{"not json"'], false, ' finito',
      { ok: false, value: 'Errore {"not json" finito' }],
    ['an error in one reply', [], false, 'Command x not found', { ok: false, value: 'Command x not found' }],
    ['a value that is not JSON reads as null', ['not '], true, 'json', { ok: true, value: null }],
  ])('%s', async (_, pieces, ok, last, expected) => {
    const page = injectBridge();
    const answer = outcome(page.bridge.invoke('fetch_ical', { url: 'https://a.invalid/x.ics' }));
    const [id] = page.requests[0];
    for (const piece of pieces) page.part(id, piece);
    page.reply(id, ok, last);
    expect(await answer).toEqual(expected);
  });

  it('pieces of calls answered at the same time stay with their own call', async () => {
    const page = injectBridge();
    const first = outcome(page.bridge.invoke('fetch_ical', { url: 'https://a.invalid/1.ics' }));
    const second = outcome(page.bridge.call('store', 'get', { key: 'k' }));
    const [[one], [two]] = page.requests;
    expect(one).not.toBe(two);
    page.part(two, '"se');
    page.part(one, '"fi');
    page.part(two, 'con');
    page.part(one, 'rs');
    page.reply(one, true, 't"');
    page.reply(two, false, 'd');
    expect(await first).toEqual({ ok: true, value: 'first' });
    expect(await second).toEqual({ ok: false, value: '"second' });
  });

  it('pieces and replies for a call not waiting are dropped and reach no later call', async () => {
    const page = injectBridge();
    const done = outcome(page.bridge.invoke('set_flight_active', { active: true }));
    const [id] = page.requests[0];
    page.reply(id, true, 'null');
    expect(await done).toEqual({ ok: true, value: null });

    page.part(id, '"stale');
    page.part(9999, '"stray');
    page.reply(id, false, 'late');
    page.reply(9999, true, '"never asked"');
    const next = outcome(page.bridge.invoke('set_flight_active', { active: false }));
    const [nextId] = page.requests[1];
    expect(nextId).not.toBe(id);
    page.reply(nextId, true, '"own"');
    expect(await next).toEqual({ ok: true, value: 'own' });
  });
});

describe('host bridge: requests', () => {
  it('sends commands, service calls and events with their arguments as JSON', () => {
    const page = injectBridge();
    page.bridge.invoke('set_click_rects', { rects: [[1, 2, 3, 4]] });
    page.bridge.invoke('set_flight_active');
    page.bridge.call('store', 'save');
    page.bridge.call('opener', 'open_url', { url: 'https://meet.google.com/abc' });
    page.bridge.emit('settings-changed');
    page.bridge.emitTo('overlay', 'demo-flight', { character: 'cat' });
    expect(page.requests.map(([, ...rest]) => rest)).toEqual([
      ['invoke', 'set_click_rects', '', '{"rects":[[1,2,3,4]]}'],
      ['invoke', 'set_flight_active', '', '{}'],
      ['call', 'store', 'save', '{}'],
      ['call', 'opener', 'open_url', '{"url":"https://meet.google.com/abc"}'],
      ['call', 'event', 'emit', '{"event":"settings-changed","payload":null}'],
      ['call', 'event', 'emit_to', '{"label":"overlay","event":"demo-flight","payload":{"character":"cat"}}'],
    ]);
    expect(new Set(page.requests.map(([id]) => id)).size).toBe(page.requests.length);
  });

  it('calls made before the channel is ready go out in order once it is', async () => {
    const page = injectBridge({ open: false });
    const answer = outcome(page.bridge.invoke('fetch_ical', { url: 'https://a.invalid/x.ics' }));
    page.bridge.call('store', 'load', { path: 'settings.json' });
    expect(page.requests).toEqual([]);

    page.ready();
    expect(page.requests.map(([, kind, name]) => [kind, name])).toEqual([['invoke', 'fetch_ical'], ['call', 'store']]);
    page.part(page.requests[0][0], '"queued ');
    page.reply(page.requests[0][0], true, 'text"');
    expect(await answer).toEqual({ ok: true, value: 'queued text' });
  });

  it.each([
    ['a cycle', () => { const a = {}; a.self = a; return a; }],
    ['a big integer', () => ({ n: 1n })],
  ])('arguments with %s are refused as text and nothing is sent', async (_, make) => {
    const page = injectBridge();
    const answer = await outcome(page.bridge.invoke('fetch_ical', make()));
    expect(answer.ok).toBe(false);
    expect(typeof answer.value).toBe('string');
    expect(answer.value).not.toBe('');
    expect(page.requests).toEqual([]);
  });

  it('text with lone surrogates goes out as whole JSON, each lone half as U+FFFD, for every kind of call', () => {
    const page = injectBridge();
    const broken = 'a\ud800b\udc00c\ud83d';
    page.bridge.call('store', 'set', { path: 'settings.json', key: 'settings', value: { calendars: [{ name: broken }] } });
    page.bridge.invoke('fetch_ical', { url: `https://a.invalid/${broken}` });
    page.bridge.emit('settings-changed', { [broken]: [broken] });
    page.bridge.emitTo('overlay', 'demo-flight', { character: '\udfff' });
    const whole = 'a\ufffdb\ufffdc\ufffd';
    expect(page.requests.map(([, , , , json]) => JSON.parse(json))).toEqual([
      { path: 'settings.json', key: 'settings', value: { calendars: [{ name: whole }] } },
      { url: `https://a.invalid/${whole}` },
      { event: 'settings-changed', payload: { [whole]: [whole] } },
      { label: 'overlay', event: 'demo-flight', payload: { character: '\ufffd' } },
    ]);
    // What a strict reader refuses: a surrogate, written out or escaped.
    for (const [, , , , json] of page.requests) {
      expect(json).not.toMatch(/\\u[dD][89a-fA-F]/);
      expect(json).not.toMatch(/[\ud800-\udfff]/);
    }
  });

  it.each([
    ['a pair stays a pair', '\ud83d\ude00 ok', '\ud83d\ude00 ok'],
    ['an escape written as text stays text', '\\ud800 and \\\\ud800', '\\ud800 and \\\\ud800'],
    ['a backslash before a lone half', '\\\ud800', '\\\ufffd'],
    ['a low half before a high one', '\udc00\ud800', '\ufffd\ufffd'],
    ['two high halves, then a low one', '\ud800\ud83d\ude00', '\ufffd\ud83d\ude00'],
  ])('whole text is sent unchanged and broken text is mended: %s', (_, text, sent) => {
    const page = injectBridge();
    page.bridge.invoke('fetch_ical', { url: text });
    expect(JSON.parse(page.requests[0][4])).toEqual({ url: sent });
  });

  it('a second injection into the same window keeps the first bridge and opens no channel', () => {
    const first = injectBridge();
    const again = injectBridge({ win: first.win });
    expect(first.win.__host).toBe(first.bridge);
    expect(again.channels()).toBe(0);
    expect(Object.isFrozen(first.bridge)).toBe(true);
  });
});

describe('host bridge: app events', () => {
  it('a listener gets the events sent to its id until it unlistens', async () => {
    const page = injectBridge();
    const heard = [];
    const listening = page.bridge.listen('demo-flight', (e) => heard.push(e));
    const [listenId, , , , listenArgs] = page.requests[0];
    const { id: listenerId } = JSON.parse(listenArgs);
    expect(JSON.parse(listenArgs)).toEqual({ event: 'demo-flight', id: listenerId });
    page.reply(listenId, true, 'null');
    const unlisten = await listening;

    page.event(listenerId, 'demo-flight', '{"character":"ufo"}');
    page.event(listenerId + 1000, 'demo-flight', '{"character":"cat"}');
    page.event(listenerId, 'demo-flight', 'not json');
    expect(heard).toEqual([{ event: 'demo-flight', payload: { character: 'ufo' } }, { event: 'demo-flight', payload: null }]);

    const stopped = unlisten();
    expect(JSON.parse(page.requests[1][4])).toEqual({ event: 'demo-flight', id: listenerId });
    expect(page.requests[1].slice(1, 4)).toEqual(['call', 'event', 'unlisten']);
    page.event(listenerId, 'demo-flight', '{}');
    expect(heard).toHaveLength(2);
    page.reply(page.requests[1][0], true, 'null');
    expect(await stopped).toBeUndefined();
  });

  it('a refused listen leaves no listener, and a throwing handler is logged', async () => {
    const page = injectBridge();
    const refused = outcome(page.bridge.listen('settings-changed', () => { throw new Error('never'); }));
    const refusedListener = JSON.parse(page.requests[0][4]).id;
    page.reply(page.requests[0][0], false, 'event.listen not allowed');
    expect(await refused).toEqual({ ok: false, value: 'event.listen not allowed' });
    page.event(refusedListener, 'settings-changed', '{}');
    expect(page.console.error).not.toHaveBeenCalled();

    const failure = new Error('handler broke');
    const listening = page.bridge.listen('settings-changed', () => { throw failure; });
    const listenerId = JSON.parse(page.requests[1][4]).id;
    page.reply(page.requests[1][0], true, 'null');
    await listening;
    expect(() => page.event(listenerId, 'settings-changed', '{}')).not.toThrow();
    expect(page.console.error).toHaveBeenCalledWith(failure);
  });
});
