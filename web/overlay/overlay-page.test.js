import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest';
import { createFakeHost } from '../test-support/fake-host.js';
import { invoke, events, opener } from '../host.js';
import { defaultSettings } from '../settings-io.js';
import { parseEvents as realParseEvents } from '../calendar/read-feed.js';
import { createOverlayPage } from './overlay-page.js';
import { characterProfiles } from '../characters/roster.js';
import { createWorkerReader } from '../feed-reader/worker-reader.js';
import { answerReadRequest, serveReadRequests } from '../feed-reader/messages.js';
import { createFakeWorker } from '../test-support/fake-worker.js';

const T0 = Date.UTC(2025, 2, 10, 9, 0, 0);
const MIN = 60_000;

// Feeds in these tests are JSON lists of {uid, title, start, link}; the fake reader keeps the
// window's contract (both bounds inclusive, ids "uid-start", sorted by start).
function feed(items) { return JSON.stringify(items); }
function fakeParseEvents(text, from, to) {
  return JSON.parse(text)
    .filter((item) => item.start >= from && item.start <= to)
    .map((item) => ({ id: `${item.uid}-${item.start}`, title: item.title ?? 'Meeting', start: item.start, link: item.link ?? null }))
    .sort((a, b) => a.start - b.start);
}

// What a console shows of its arguments, objects and errors included.
function printed(value) {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return `${value.message}\n${value.stack}`;
  return JSON.stringify(value) ?? String(value);
}

let flightLog = [];
function fakeScene(name) {
  const scene = {
    name,
    flights: [],
    fly: vi.fn((stageElement, dim, options, handlers) => new Promise((resolve) => {
      const flight = { who: name, stageElement, dim, options, handlers, end: resolve, cutShort: false };
      // As a real scene would, it ends when its flight is cut short.
      handlers?.signal?.addEventListener('abort', () => { flight.cutShort = true; resolve(); });
      scene.flights.push(flight);
      flightLog.push(flight);
    })),
    get last() { return scene.flights[scene.flights.length - 1]; },
  };
  return scene;
}

const calendar = (id, url, character, extra = {}) => ({ id, name: `Cal ${id}`, icalUrl: url, character, enabled: true, ...extra });
const settingsWith = (over = {}) => ({ ...structuredClone(defaultSettings), ...over });

let host;
let page;
let scenes;
let stageElement;
let dim;
let settings;
let loadSettings;
let feeds;
let fetchLog;
const fetchTimes = (url) => fetchLog.filter((f) => f.url === url).map((f) => f.at);

function setup({ readEvents = fakeParseEvents } = {}) {
  page = createOverlayPage({
    loadSettings, readEvents, defaultSettings, host: { invoke, events, opener },
    characters: scenes, stageElement, dim,
  });
  return page;
}

// Starts the page (settings loaded, first refresh done, timers and listeners in place).
async function started(options) {
  setup(options);
  await page.startOverlay();
  return page;
}

const settle = () => vi.advanceTimersByTimeAsync(0);
// One tick of the scheduler, then whatever host answers it started.
async function tick() {
  page.checkReminders();
  await settle();
}
const flightCalls = () => host.state.calls
  .filter((c) => c.kind === 'invoke' && c.name !== 'fetch_ical' && c.name !== 'set_drawn_rects')
  .map((c) => (c.name === 'set_flight_active' ? `active ${c.args.active}` : `rects ${c.args.rects.length}`));

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  document.body.innerHTML = '<div id="dim"></div><div id="stage"></div>';
  document.documentElement.className = '';
  stageElement = document.getElementById('stage');
  dim = document.getElementById('dim');
  host = createFakeHost({ label: 'overlay' });
  globalThis.__host = host.pageBridge('overlay');
  feeds = {};
  fetchLog = [];
  host.command('fetch_ical', ({ url }) => {
    fetchLog.push({ url, at: Date.now() });
    const answer = feeds[url];
    if (typeof answer === 'function') return answer();
    if (answer === undefined) throw 'error sending request';
    return answer;
  });
  host.command('set_flight_active', () => null);
  host.command('set_click_rects', () => null);
  settings = settingsWith();
  loadSettings = vi.fn(async () => structuredClone(settings));
  flightLog = [];
  scenes = Object.fromEntries(characterProfiles.map(({ id }) => [id, fakeScene(id)]));
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete globalThis.__host;
});

describe('refreshEvents', () => {
  it.each([
    ['no calendars', []],
    ['only disabled ones', [calendar('1', 'https://a', 'cat', { enabled: false })]],
    ['enabled ones without an address', [calendar('1', '', 'cat'), { id: '2', enabled: true, character: 'ufo' }]],
  ])('with %s empties the list at once and calls nothing', async (_label, calendars) => {
    settings = settingsWith({ calendars: [calendar('0', 'https://x', 'ufo')] });
    feeds['https://x'] = feed([{ uid: 'a', start: T0 + 5 * MIN }]);
    setup();
    await page.startOverlay();
    expect(page.upcomingEvents).toHaveLength(1);
    host.state.calls.length = 0;

    settings = settingsWith({ calendars });
    host.hostEmit('settings-changed');
    await settle();
    expect(page.upcomingEvents).toEqual([]);
    expect(host.callsOf('invoke')).toEqual([]);
  });

  it('merges the calendars, keeps the first calendar\'s copy of a shared event and sorts by start', async () => {
    settings = settingsWith({
      calendars: [
        calendar('1', 'https://one', 'cat'),
        calendar('2', 'https://off', 'plane', { enabled: false }),
        calendar('3', 'https://three', 'train'),
      ],
    });
    feeds['https://one'] = feed([
      { uid: 'shared', start: T0 + 30 * MIN, title: 'Da uno' },
      { uid: 'late', start: T0 + 60 * MIN },
      { uid: 'tie-one', start: T0 + 20 * MIN },
    ]);
    feeds['https://three'] = feed([
      { uid: 'early', start: T0 + 10 * MIN },
      { uid: 'shared', start: T0 + 30 * MIN, title: 'Da tre' },
      { uid: 'tie-three', start: T0 + 20 * MIN },
    ]);
    const parse = vi.fn(fakeParseEvents);
    await started({ readEvents: parse });

    expect(host.callsOf('invoke', 'fetch_ical').map((c) => c.args)).toEqual([{ url: 'https://one' }, { url: 'https://three' }]);
    expect(parse.mock.calls.map((c) => [c[1], c[2]])).toEqual([
      [T0 - 60_000, T0 + 86_400_000], [T0 - 60_000, T0 + 86_400_000],
    ]);
    expect(page.upcomingEvents.map((e) => [e.id.split('-')[0], e.character, e.title])).toEqual([
      ['early', 'train', 'Meeting'],
      ['tie', 'cat', 'Meeting'],
      ['tie', 'train', 'Meeting'],
      ['shared', 'cat', 'Da uno'],
      ['late', 'cat', 'Meeting'],
    ]);
    expect(page.upcomingEvents[1].id).toBe(`tie-one-${T0 + 20 * MIN}`);
  });

  it('sends every request before any answer and replaces the list only when all have answered', async () => {
    settings = settingsWith({ calendars: [calendar('1', 'https://slow', 'cat'), calendar('2', 'https://fast', 'ufo')] });
    let answerSlow;
    feeds['https://slow'] = () => new Promise((resolve) => { answerSlow = resolve; });
    feeds['https://fast'] = feed([{ uid: 'f', start: T0 + MIN }]);
    const start = started().then(() => page);
    await settle();
    expect(host.callsOf('invoke', 'fetch_ical')).toHaveLength(2);
    expect(page.upcomingEvents).toEqual([]);
    answerSlow(feed([{ uid: 's', start: T0 + 2 * MIN }]));
    await start;
    expect(page.upcomingEvents.map((e) => e.character)).toEqual(['ufo', 'cat']);
  });

  it('answers that are no feed give no events and no console line', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    settings = settingsWith({ calendars: [calendar('1', 'https://html', 'cat'), calendar('2', 'https://empty', 'ufo')] });
    feeds['https://html'] = '<!DOCTYPE html><html><body>Accedi</body></html>';
    feeds['https://empty'] = '';
    await started({ readEvents: realParseEvents });
    expect(page.upcomingEvents).toEqual([]);
    expect(error).not.toHaveBeenCalled();
  });

  const secret = 'https://calendar.example.com/calendar/ical/me%40example.com/private-5ecret/basic.ics';
  it.each([
    ['a rejected download', () => { throw 'HTTP 404 Not Found'; }, 'HTTP 404 Not Found'],
    ['a rejection that quotes the address', () => { throw `error sending request for ${secret}`; }, 'error sending request for …'],
    ['an unreadable answer', () => 'not json at all', 'SyntaxError'],
  ])('%s writes one console line without the address and keeps the other calendars', async (_label, answer, expected) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    settings = settingsWith({ calendars: [calendar('1', secret, 'cat', { name: 'Lavoro' }), calendar('2', 'https://ok', 'train')] });
    feeds[secret] = answer;
    feeds['https://ok'] = feed([{ uid: 'ok', start: T0 + MIN }]);
    await started();

    expect(page.upcomingEvents.map((e) => e.character)).toEqual(['train']);
    expect(error).toHaveBeenCalledTimes(1);
    const line = error.mock.calls[0].map(printed).join(' ');
    expect(line.startsWith('Aggiornamento calendario «Lavoro» fallito')).toBe(true);
    expect(line).toContain(expected);
    expect(line).not.toContain(secret);
    expect(line).not.toContain('private-5ecret');
  });

  it.each(['later', 'earlier'])('of two overlapping refreshes the later one\'s list stays, when the %s answers first', async (first) => {
    settings = settingsWith({ calendars: [calendar('1', 'https://a', 'cat')] });
    feeds['https://a'] = feed([]);
    await started();
    const answers = [];
    feeds['https://a'] = () => new Promise((resolve) => { answers.push(resolve); });
    const earlier = page.refreshEvents();
    const later = page.refreshEvents();
    await settle();
    expect(answers).toHaveLength(2);
    const steps = {
      earlier: async () => { answers[0](feed([{ uid: 'stale', start: T0 + MIN }])); await earlier; },
      later: async () => { answers[1](feed([{ uid: 'fresh', start: T0 + 2 * MIN }])); await later; },
    };
    await steps[first]();
    await steps[first === 'later' ? 'earlier' : 'later']();
    expect(page.upcomingEvents.map((e) => e.id.split('-')[0])).toEqual(['fresh']);
  });

  it('a failed calendar keeps the calls of its last good read that are still in the window', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    settings = settingsWith({ calendars: [calendar('1', 'https://a', 'cat')] });
    feeds['https://a'] = feed([{ uid: 'past', start: T0 + 30_000 }, { uid: 'a', start: T0 + 30 * MIN }]);
    setup();
    await page.startOverlay();
    expect(page.upcomingEvents).toHaveLength(2);
    feeds['https://a'] = () => { throw 'error sending request'; };
    await vi.advanceTimersByTimeAsync(120_000);
    // "past" started 90 s before this refresh, so it left the window as it would have anyway.
    expect(page.upcomingEvents.map((e) => e.id.split('-')[0])).toEqual(['a']);
    feeds['https://a'] = feed([{ uid: 'b', start: T0 + 40 * MIN }]);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(page.upcomingEvents.map((e) => e.id.split('-')[0])).toEqual(['b']);
  });
});

describe('a calendar whose read fails', () => {
  // The call starts 5 min 6 s after the first refresh; refreshes run at 0, 120 and 240 s, and
  // the 1-minute alarm falls due at 246 s, 6 s after the refresh that fails.
  const callStart = T0 + 5 * MIN + 6_000;
  const failures = {
    'a rejected download': () => { throw 'HTTP 503 Service Unavailable'; },
    'an unreadable answer': () => 'not json at all',
  };
  async function failingFrom(at, failure) {
    await vi.advanceTimersByTimeAsync(at - Date.now() - 1);
    feeds['https://a'] = failure;
    await vi.advanceTimersByTimeAsync(1);
  }
  const flights = () => flightLog.map((f) => [f.who, f.options.event.id.split('-')[0], f.options.stage, Date.now()]);

  it.each(Object.keys(failures))('%s at the refresh before a final alarm still lets the alarm fly on time', async (kind) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    settings = settingsWith({ calendars: [calendar('1', 'https://a', 'cat', { name: 'Lavoro' })], reminders: [1] });
    feeds['https://a'] = feed([{ uid: 'call', start: callStart, title: 'Standup' }]);
    await started();
    await failingFrom(T0 + 240_000, failures[kind]);
    expect(page.upcomingEvents.map((e) => [e.title, e.character])).toEqual([['Standup', 'cat']]);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(flightLog).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    // The first tick after the due time, 250 s.
    expect(flights()).toEqual([['cat', 'call', 'abduction', T0 + 250_000]]);
    // Every failed read keeps its console line: the refresh at 240 s and the retry at 255 s.
    await vi.advanceTimersByTimeAsync(5_000);
    const lines = error.mock.calls.map((c) => c.map(printed).join(' '));
    expect(lines).toHaveLength(2);
    for (const line of lines) expect(line).toMatch(/^Aggiornamento calendario «Lavoro» fallito: /);
  });

  it.each([
    ['renamed and given another character', (cal) => [{ ...cal, name: 'Altro', character: 'train' }], 'train'],
    ['given another address', (cal) => [{ ...cal, icalUrl: 'https://moved' }], null],
    ['given another id', (cal) => [{ ...cal, id: '9' }], null],
    ['disabled', (cal) => [{ ...cal, enabled: false }], null],
    ['removed', () => [], null],
  ])('a failed calendar %s before the failing refresh: its kept calls fly as %s', async (_label, change, who) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const cal = calendar('1', 'https://a', 'cat');
    settings = settingsWith({ calendars: [cal], reminders: [1] });
    feeds['https://a'] = feed([{ uid: 'call', start: callStart }]);
    await started();
    await failingFrom(T0 + 200_000, failures['a rejected download']);
    settings = settingsWith({ calendars: change(cal), reminders: [1] });
    host.hostEmit('settings-changed');
    await vi.advanceTimersByTimeAsync(T0 + 300_000 - Date.now());
    expect(flightLog.map((f) => f.who)).toEqual(who === null ? [] : [who]);
  });

  it.each([
    ['fails on', () => false, [0, 15, 45, 105, 120, 135, 165, 225, 240], 9],
    ['is read by the first retry', (t) => t >= 15_000, [0, 15, 120, 240], 1],
    ['is read by the third retry', (t) => t >= 105_000, [0, 15, 45, 105, 120, 240], 3],
  ])('a calendar that %s is tried again after 15, 30 and 60 s, the regular refresh keeping its beat', async (_label, readable, times, failed) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    // At logon the first refresh runs before the network is up; the call's final alarm falls due 10 s later.
    settings = settingsWith({
      calendars: [calendar('1', 'https://a', 'cat'), calendar('2', 'https://b', 'train')], reminders: [1],
    });
    const items = [{ uid: 'early', start: T0 + 70_000 }];
    feeds['https://a'] = () => {
      if (!readable(Date.now() - T0)) throw 'error sending request';
      return feed(items);
    };
    feeds['https://b'] = feed([]);
    await started();
    await vi.advanceTimersByTimeAsync(240_000);
    expect(fetchTimes('https://a')).toEqual(times.map((t) => T0 + t * 1_000));
    // Only the failed calendar is read again between the regular refreshes.
    expect(fetchTimes('https://b')).toEqual([T0, T0 + 120_000, T0 + 240_000]);
    expect(error).toHaveBeenCalledTimes(failed);
    // Read by the first retry at 15 s, the final alarm due at 10 s flies at the next tick.
    expect(flightLog.map((f) => [f.who, f.options.event.id.split('-')[0]]))
      .toEqual(readable(15_000) ? [['cat', 'early']] : []);
  });
});

describe('refreshEvents through the reader worker', () => {
  it('replaces the list once every calendar is read; a failed reading writes one line and keeps the others', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const workers = [];
    const readEvents = createWorkerReader(() => {
      workers.push(createFakeWorker((scope) => serveReadRequests(scope, fakeParseEvents)));
      return workers.at(-1);
    });
    settings = settingsWith({
      calendars: [calendar('1', 'https://bad', 'cat', { name: 'Rotto' }), calendar('2', 'https://ok', 'train')],
    });
    feeds['https://bad'] = 'not json at all';
    feeds['https://ok'] = feed([{ uid: 'ok', start: T0 + 5 * MIN, title: 'Buono' }]);
    setup({ readEvents });
    let done = false;
    const start = page.startOverlay().then(() => { done = true; });
    await Promise.resolve();
    expect([done, page.upcomingEvents]).toEqual([false, []]);
    await start;
    expect(workers).toHaveLength(1);
    expect(workers[0].received.map((m) => [m.text, m.from, m.to])).toEqual([
      ['not json at all', T0 - 60_000, T0 + 86_400_000],
      [feeds['https://ok'], T0 - 60_000, T0 + 86_400_000],
    ]);
    expect(page.upcomingEvents.map((e) => [e.title, e.character])).toEqual([['Buono', 'train']]);
    expect(error).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0].map(printed).join(' ')).toMatch(/^Aggiornamento calendario «Rotto» fallito: SyntaxError: /);
  });

  it('a worker that dies fails the calendars it was reading and the next refresh reads with a fresh one', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const workers = [];
    // The first worker dies on its first message, as one that runs out of memory would.
    const readEvents = createWorkerReader(() => {
      workers.push(createFakeWorker((scope, worker) => {
        if (workers.length === 0) scope.addEventListener('message', () => worker.fail());
        else serveReadRequests(scope, fakeParseEvents);
      }));
      return workers.at(-1);
    });
    settings = settingsWith({ calendars: [calendar('1', 'https://a', 'cat', { name: 'Lavoro' })] });
    feeds['https://a'] = feed([{ uid: 'a', start: T0 + 30 * MIN }]);
    setup({ readEvents });
    await page.startOverlay();
    expect(workers[0].terminated).toBe(true);
    expect(page.upcomingEvents).toEqual([]);
    expect(error.mock.calls.map((c) => c.map(printed).join(' ')))
      .toEqual(['Aggiornamento calendario «Lavoro» fallito: Error: Lettore dei calendari non disponibile']);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(workers).toHaveLength(2);
    expect(page.upcomingEvents.map((e) => e.character)).toEqual(['cat']);
  });

  it('a feed that holds the worker fails alone: the calendar read after it shows its final card on time', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const heavy = feed([{ uid: 'pesante', start: T0 + 10 * MIN }]);
    const workers = [];
    // As a real worker, each reads its messages in turn, and never gets past the heavy feed.
    const readEvents = createWorkerReader(() => {
      workers.push(createFakeWorker((scope) => {
        let busy = false;
        scope.addEventListener('message', (event) => {
          busy ||= event.data.text === heavy;
          if (!busy) scope.postMessage(answerReadRequest(event.data, fakeParseEvents));
        });
      }));
      return workers.at(-1);
    });
    const call = T0 + 3 * MIN;
    settings = settingsWith({
      reminders: [1],
      calendars: [calendar('1', 'https://heavy', 'cat', { name: 'Pesante' }), calendar('2', 'https://ok', 'train', { name: 'Lavoro' })],
    });
    feeds['https://heavy'] = heavy;
    feeds['https://ok'] = feed([{ uid: 'lavoro', start: call, title: 'Standup' }]);
    setup({ readEvents });
    page.startOverlay();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(page.upcomingEvents.map((e) => [e.title, e.character])).toEqual([['Standup', 'train']]);
    expect(error.mock.calls.map((c) => c.map(printed).join(' ')))
      .toEqual(['Aggiornamento calendario «Pesante» fallito: Error: Lettore dei calendari non disponibile: nessuna risposta da 60 s']);
    await vi.advanceTimersByTimeAsync(call - MIN - Date.now() - 1);
    expect(flightLog).toEqual([]);
    await vi.advanceTimersByTimeAsync(5_001);
    expect(flightLog.map((f) => [f.who, f.options.event.title, f.options.stage])).toEqual([['train', 'Standup', 'abduction']]);
    // The later refreshes and the failed calendar's own retries meet the heavy
    // feed again, and it alone fails: each of those reads writes one line, none for «Lavoro».
    await vi.advanceTimersByTimeAsync(T0 + 6 * MIN + 1 - Date.now());
    const lines = error.mock.calls.map((c) => c.map(printed).join(' '));
    expect(lines.length).toBeGreaterThanOrEqual(3);
    expect(new Set(lines)).toEqual(new Set([
      'Aggiornamento calendario «Pesante» fallito: Error: Lettore dei calendari non disponibile: nessuna risposta da 60 s']));
  });
});

describe('startOverlay', () => {
  it('refreshes every 120 s and ticks every 5 s, counted from the end of the first refresh', async () => {
    settings = settingsWith({ calendars: [calendar('1', 'https://a', 'cat')], reminders: [10] });
    let answerFirst;
    feeds['https://a'] = () => new Promise((resolve) => { answerFirst = resolve; });
    setup();
    const started = page.startOverlay();
    await vi.advanceTimersByTimeAsync(3_000);
    // The first event is due from T0 + 3 s: the first refresh ends at T0 + 3 s.
    answerFirst(feed([{ uid: 'a', start: T0 + 3_000 + 10 * MIN }]));
    feeds['https://a'] = feed([{ uid: 'a', start: T0 + 3_000 + 10 * MIN }]);
    await started;
    expect(loadSettings).toHaveBeenCalledTimes(1);

    await vi.advanceTimersByTimeAsync(4_999);
    expect(scenes.cat.fly).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(scenes.cat.fly).toHaveBeenCalledTimes(1);

    expect(host.callsOf('invoke', 'fetch_ical')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(120_000 - 5_000 - 1);
    expect(host.callsOf('invoke', 'fetch_ical')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.callsOf('invoke', 'fetch_ical')).toHaveLength(2);
  });

  it('hears no app event before the first refresh has finished', async () => {
    settings = settingsWith({ calendars: [calendar('1', 'https://a', 'cat')] });
    let answer;
    feeds['https://a'] = () => new Promise((resolve) => { answer = resolve; });
    setup();
    const started = page.startOverlay();
    await settle();
    host.hostEmit('demo-flight', null, 'overlay');
    host.hostEmit('settings-changed');
    await settle();
    expect(scenes.cat.fly).not.toHaveBeenCalled();
    expect(page.demoCount).toBe(0);
    expect(loadSettings).toHaveBeenCalledTimes(1);

    answer(feed([]));
    await started;
    host.hostEmit('demo-flight', null, 'overlay');
    await settle();
    expect(scenes.cat.fly).toHaveBeenCalledTimes(1);
    expect(page.demoCount).toBe(1);
  });

  it('a settings change during the first refresh is applied once that refresh is over', async () => {
    settings = settingsWith({ calendars: [calendar('1', 'https://a', 'cat')] });
    let answer;
    feeds['https://a'] = () => new Promise((resolve) => { answer = resolve; });
    feeds['https://b'] = feed([{ uid: 'b', start: T0 + 5 * MIN }]);
    setup();
    const started = page.startOverlay();
    await settle();
    settings = settingsWith({ calendars: [calendar('2', 'https://b', 'ufo')] });
    host.hostEmit('settings-changed');
    await settle();
    expect(loadSettings).toHaveBeenCalledTimes(1);
    expect(host.callsOf('invoke', 'fetch_ical')).toHaveLength(1);

    answer(feed([]));
    await started;
    await settle();
    expect(loadSettings).toHaveBeenCalledTimes(2);
    expect(host.callsOf('invoke', 'fetch_ical').map((c) => c.args.url)).toEqual(['https://a', 'https://b']);
    expect(page.upcomingEvents.map((e) => e.character)).toEqual(['ufo']);
  });

  it('stops when the settings cannot be loaded: no refresh, no timers, no listeners', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    loadSettings = vi.fn(async () => { throw 'store unavailable'; });
    setup();
    await page.startOverlay();
    await vi.advanceTimersByTimeAsync(300_000);
    expect(host.state.calls).toEqual([]);
    expect(host.state.listeners).toEqual([]);
    expect(error).toHaveBeenCalledTimes(1);
  });

  it('"settings-changed" reloads the settings and refreshes; a failed reload keeps the old ones', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    settings = settingsWith({ calendars: [calendar('1', 'https://a', 'cat')], speedFactor: 1.4 });
    feeds['https://a'] = feed([]);
    setup();
    await page.startOverlay();
    settings = settingsWith({ calendars: [calendar('1', 'https://b', 'cat')], speedFactor: 0.7 });
    feeds['https://b'] = feed([]);
    host.hostEmit('settings-changed', { ignored: true });
    await settle();
    expect(page.currentSettings.speedFactor).toBe(0.7);
    expect(host.callsOf('invoke', 'fetch_ical').map((c) => c.args.url)).toEqual(['https://a', 'https://b']);

    loadSettings.mockImplementationOnce(async () => { throw 'store unavailable'; });
    host.hostEmit('settings-changed');
    await settle();
    expect(page.currentSettings.speedFactor).toBe(0.7);
    expect(host.callsOf('invoke', 'fetch_ical')).toHaveLength(2);
  });
});

describe('checkReminders', () => {
  async function ready(over, events) {
    settings = settingsWith({ calendars: [calendar('1', 'https://a', 'cat'), calendar('2', 'https://b', 'train')], ...over });
    feeds['https://a'] = feed(events.a ?? []);
    feeds['https://b'] = feed(events.b ?? []);
    await started();
  }
  const flown = () => flightLog.map((f) => [f.who, f.options.event.id.split('-')[0], f.options.stage]);

  it.each([
    ['equal to now', 0, true],
    ['59,999 ms before now', 59_999, true],
    ['exactly 60,000 ms before now', 60_000, false],
    ['1 ms after now', -1, false],
  ])('a reminder whose due time is %s', async (_label, elapsed, shown) => {
    const start = T0 + 30 * MIN;
    await ready({ reminders: [10] }, { a: [{ uid: 'm', start }] });
    vi.setSystemTime(start - 10 * MIN + elapsed);
    await tick();
    expect(flown()).toEqual(shown ? [['cat', 'm', 'flyby']] : []);
    expect(page.firedReminders.size).toBe(shown ? 1 : 0);
  });

  it('fills the flight options from the settings and the list at that moment', async () => {
    const s = T0 + 5 * MIN;
    await ready({ reminders: [5], soundEnabled: 'yes', speedFactor: 0.7 }, {
      a: [{ uid: 'm', start: s, link: 'https://meet.google.com/abc-defg-hij' }, { uid: 'same', start: s },
        { uid: 'n1', start: s + MIN }, { uid: 'n2', start: s + 2 * MIN }],
      b: [{ uid: 'n3', start: s + 3 * MIN }, { uid: 'n4', start: s + 4 * MIN }],
    });
    await tick();
    const { options, stageElement: st, dim: d } = scenes.cat.last;
    expect(st).toBe(stageElement);
    expect(d).toBe(dim);
    expect(options).toEqual({
      event: { id: `m-${s}`, title: 'Meeting', start: s, link: 'https://meet.google.com/abc-defg-hij', character: 'cat' },
      stage: 'hover',
      soundEnabled: true,
      speedFactor: 0.7,
      agenda: page.upcomingEvents.slice(2, 5),
    });
    expect(options.agenda.map((e) => e.id.split('-')[0])).toEqual(['n1', 'n2', 'n3']);
  });

  it('the last event of the list gets an empty agenda', async () => {
    await ready({ reminders: [1] }, { a: [{ uid: 'x', start: T0 - 30_000 }, { uid: 'last', start: T0 + MIN }] });
    await tick();
    expect(scenes.cat.last.options.event.id).toBe(`last-${T0 + MIN}`);
    expect(scenes.cat.last.options.agenda).toEqual([]);
  });

  it.each([
    [true, ['flyby', 'flyby', 'hover', 'abduction']],
    [false, ['flyby', 'flyby', 'flyby', 'flyby']],
  ])('escalation %s: lead times 30, 10, 5, 1 play %j', async (escalationEnabled, stages) => {
    const start = T0 + 40 * MIN;
    await ready({ reminders: [30, 10, 5, 1], escalationEnabled }, { a: [{ uid: 'm', start }] });
    for (const lead of [30, 10, 5, 1]) {
      vi.setSystemTime(start - lead * MIN);
      await tick();
      scenes.cat.last.end();
      await settle();
    }
    expect(scenes.cat.flights.map((f) => f.options.stage)).toEqual(stages);
    expect([...page.firedReminders]).toEqual([30, 10, 5, 1].map((m) => `m-${start}@${m}`));
  });

  it('two reminders due in one tick: the first in the list flies, the other after the flight', async () => {
    const start = T0 + 10 * MIN;
    await ready({ reminders: [10] }, { a: [{ uid: 'one', start }], b: [{ uid: 'two', start }] });
    await tick();
    expect(flown()).toEqual([['cat', 'one', 'flyby']]);
    vi.setSystemTime(T0 + 20_000);
    await tick();
    expect(flown()).toHaveLength(1);
    scenes.cat.last.end();
    await settle();
    await tick();
    expect(flown()).toEqual([['cat', 'one', 'flyby'], ['train', 'two', 'flyby']]);
  });

  it('a reminder whose window closes during a flight is kept and shown after it', async () => {
    const start = T0 + 10 * MIN;
    await ready({ reminders: [10] }, { a: [{ uid: 'one', start }], b: [{ uid: 'two', start }] });
    await tick();
    vi.setSystemTime(T0 + 60_000);
    scenes.cat.last.end();
    await settle();
    await tick();
    expect(flown()).toEqual([['cat', 'one', 'flyby'], ['train', 'two', 'flyby']]);
  });

  it('a repeated lead time is shown once; overlapping ones in stored order', async () => {
    const start = T0 + 5 * MIN;
    await ready({ reminders: [5, 5, 4.5] }, { a: [{ uid: 'm', start }] });
    vi.setSystemTime(start - 4.5 * MIN); // both windows open
    for (let i = 0; i < 3; i++) {
      await tick();
      scenes.cat.last.end();
      await settle();
    }
    expect([...page.firedReminders]).toEqual([`m-${start}@5`, `m-${start}@4.5`]);
    expect(scenes.cat.flights).toHaveLength(2);
  });

  it.each([1_000, 1_001, 5_000])('with %i shown reminders recorded, one whose window is open is not shown again; closed ones are forgotten', async (size) => {
    const start = T0 + 10 * MIN;
    await ready({ reminders: [10] }, { a: [{ uid: 'm', start }] });
    page.firedReminders.add(`m-${start}@10`, start + MIN);
    for (let i = 1; page.firedReminders.size < size; i++) page.firedReminders.add(`old-${i}@10`, T0 - 1);
    await tick();
    expect(scenes.cat.flights).toHaveLength(0);
    expect([...page.firedReminders]).toEqual([`m-${start}@10`]);
  });

  it('a tick during a flight does not empty the fired set', async () => {
    await ready({ reminders: [10] }, {});
    page.runDemo('ufo');
    await settle();
    for (let i = 0; i < 1_001; i++) page.firedReminders.add(`k${i}`);
    await tick();
    expect(page.firedReminders.size).toBe(1_001);
  });

  it.each([
    ['an unknown id', 'dragon'],
    ['no character', undefined],
    ['an inherited property name', 'constructor'],
  ])('a calendar with %s flies the UFO', async (_label, character) => {
    settings = settingsWith({ calendars: [calendar('1', 'https://a', character)], reminders: [1] });
    feeds['https://a'] = feed([{ uid: 'm', start: T0 + MIN }]);
    await started();
    await tick();
    expect(scenes.ufo.flights).toHaveLength(1);
  });
});

describe('reminders that fall due during a flight', () => {
  // Calendar a flies the UFO, b the snail, c the train.
  async function ready(over, events) {
    settings = settingsWith({
      calendars: [calendar('1', 'https://a', 'ufo'), calendar('2', 'https://b', 'snail'), calendar('3', 'https://c', 'train')],
      ...over,
    });
    feeds['https://a'] = feed(events.a ?? []);
    feeds['https://b'] = feed(events.b ?? []);
    feeds['https://c'] = feed(events.c ?? []);
    await started();
  }
  const flown = () => flightLog.map((f) => [f.who, f.options.event.id.split('-')[0], f.options.stage]);
  const at = async (ms) => { vi.setSystemTime(ms); await tick(); };
  async function endLast(who) {
    scenes[who].last.end();
    await settle();
  }

  it.each([
    ['a crossing, ended once the window has closed', 'ufo', 'flyby', 2 * MIN, [['train', 'two', 'flyby']]],
    ['a crossing, ended just before the call starts', 'ufo', 'flyby', 10 * MIN + 29_999, [['train', 'two', 'flyby']]],
    ['a crossing, ended as the call starts', 'ufo', 'flyby', 10 * MIN + 30_000, []],
    ['a final scene, ended before the call starts', 'ufo', 'abduction', 5 * MIN, [['train', 'two', 'flyby']]],
    ['a crossing with no tick while it ran (the computer slept)', 'ufo', 'flyby', 2 * MIN, [], { asleep: true }],
  ])('a reminder due during %s: shown by the next tick only while its call has not started', async (_label, who, sceneStage, endAt, after, { asleep = false } = {}) => {
    // "two" falls due at T0 + 30 s, while the flight of "one" runs.
    await ready({ reminders: [10] }, { c: [{ uid: 'two', start: T0 + 10 * MIN + 30_000 }] });
    page.runFlight(who, { event: { id: 'one-1', title: 'One', start: T0 + 20 * MIN, link: null }, stage: sceneStage });
    await settle();
    if (!asleep) await at(T0 + 40_000);
    expect(flown()).toHaveLength(1);
    vi.setSystemTime(T0 + endAt);
    await endLast(who);
    expect(scenes[who].last.cutShort).toBe(false);
    await tick();
    await tick();
    expect(flown().slice(1)).toEqual(after);
  });

  it('a reminder due beside the one that flies is kept, though its window closes before the next tick', async () => {
    // At T0 "first" (the earlier call) flies; "beside" has been due for 58 s.
    await ready({ reminders: [10, 5] }, {
      a: [{ uid: 'first', start: T0 + 5 * MIN }],
      c: [{ uid: 'beside', start: T0 + 10 * MIN - 58_000 }],
    });
    await tick();
    await at(T0 + 5_000);
    vi.setSystemTime(T0 + 20_000);
    await endLast('ufo');
    await tick();
    expect(flown()).toEqual([['ufo', 'first', 'hover'], ['train', 'beside', 'flyby']]);
  });

  it('after a demo, the kept reminders fly one by one, the call that starts first first, each once', async () => {
    // "soon" starts first, though its reminder fell due after the other's.
    await ready({ reminders: [10, 5] }, {
      a: [{ uid: 'later', start: T0 + 12 * MIN }],
      c: [{ uid: 'soon', start: T0 + 6 * MIN }],
    });
    host.hostEmit('demo-flight', { character: 'plane' }, 'overlay');
    await settle();
    await at(T0 + MIN + 10_000); // soon@5 falls due
    await at(T0 + 2 * MIN + 10_000); // later@10 falls due
    vi.setSystemTime(T0 + 3 * MIN);
    await endLast('plane');
    expect(flown()).toEqual([['plane', 'demo', 'flyby']]);
    await tick();
    await tick();
    expect(flown().slice(1)).toEqual([['train', 'soon', 'hover']]);
    await endLast('train');
    await tick();
    expect(flown().slice(1)).toEqual([['train', 'soon', 'hover'], ['ufo', 'later', 'flyby']]);
    await endLast('ufo');
    await tick();
    await at(T0 + 5 * MIN);
    expect(flown()).toHaveLength(3);
    expect(page.firedReminders.has(`soon-${T0 + 6 * MIN}@5`)).toBe(true);
    await at(T0 + 7 * MIN); // later@5, on time as usual
    expect(flown().slice(3)).toEqual([['ufo', 'later', 'hover']]);
    // soon@5 can no longer show a minute after its call started, so the record has let it go.
    expect([...page.firedReminders].sort()).toEqual([
      `later-${T0 + 12 * MIN}@10`, `later-${T0 + 12 * MIN}@5`,
    ]);
  });

  it.each([
    ['the 10-minute crossing gives way to the 5-minute one', [10, 5], 10 * MIN + 30_000, 7 * MIN, 'hover', ['@10', '@5']],
    ['the 5-minute crossing gives way to the final card', [5, 1], 5 * MIN + 30_000, 4 * MIN + 50_000, 'abduction', ['@5', '@1']],
  ])('of one call\'s kept reminders only the latest flies: %s', async (_label, reminders, start, endAt, sceneStage, fired) => {
    await ready({ reminders }, { c: [{ uid: 'two', start: T0 + start }] });
    // A final scene of another call that does not start while the test runs, which nothing cuts short.
    page.runFlight('ufo', { event: { id: 'one-1', title: 'One', start: T0 + 20 * MIN, link: null }, stage: 'abduction' });
    await settle();
    for (let t = T0 + 5_000; t < T0 + endAt; t += 5_000) await at(t);
    expect(flown()).toHaveLength(1);
    vi.setSystemTime(T0 + endAt);
    await endLast('ufo');
    for (let i = 0; i < 3; i++) {
      await tick();
      if (flown().length > 1) await endLast(flown().length === 2 ? 'train' : 'ufo');
    }
    expect(flown().slice(1)).toEqual([['train', 'two', sceneStage]]);
    expect([...page.firedReminders].sort()).toEqual(fired.map((lead) => `two-${T0 + start}${lead}`).sort());
    // The earlier lead time stays unshown for good.
    await at(T0 + endAt + 20_000);
    expect(flown()).toHaveLength(2);
  });

  // "two" (a UFO call of calendar a) starts at T0 + 80 s: its final alarm falls due at T0 + 20 s.
  const two = { uid: 'two', start: T0 + 80_000, link: 'https://meet.google.com/abc-defg-hij' };
  const other = (extra) => ({ id: 'one-1', title: 'One', start: T0 + 10 * MIN, link: null, ...extra });
  it.each([
    ['a flyby of another call', 'train', { stage: 'flyby' }, true],
    ['a hover crossing of another call', 'plane', { stage: 'hover' }, true],
    ['the snail\'s walk of another call', 'snail', { stage: 'hover' }, true],
    ['the snail\'s walk of another call\'s final alarm', 'snail', { stage: 'abduction' }, true],
    ['a demo crossing', 'cat', { stage: 'flyby', event: { id: 'demo-1', title: 'Demo', start: T0 + 10 * MIN, link: null } }, true],
    ['the snail with its card shown', 'snail', { stage: 'hover', cardShown: true }, false],
    ['a final scene of another call', 'train', { stage: 'abduction' }, false],
    ['a demo final scene', 'cat', { stage: 'abduction', event: { id: 'demo-1', title: 'Demo', start: T0 + 2 * MIN, link: null } }, false],
    ['a final scene of another call that started meanwhile', 'train', { stage: 'abduction', event: { start: T0 + 15_000 } }, true],
    ['a demo final scene whose call started meanwhile', 'cat', { stage: 'abduction', event: { id: 'demo-1', title: 'Demo', start: T0 + 20_000, link: null } }, true],
    ['the snail\'s card of another call that started', 'snail', { stage: 'hover', cardShown: true, event: { start: T0 } }, true],
    ['the snail\'s walk of that same call', 'snail', { stage: 'hover', event: { id: `two-${T0 + 80_000}` } }, false],
  ])('a final alarm due during %s: cut short %s', async (_label, who, { stage: sceneStage, event, cardShown }, cut) => {
    await ready({ reminders: [5, 1] }, { a: [two] });
    const running = page.upcomingEvents.find((e) => e.id === event?.id) ?? other(event);
    page.runFlight(who, { event: running, stage: sceneStage });
    await settle();
    if (cardShown) dim.classList.add('on');
    await at(T0 + 10_000);
    expect(scenes.ufo.fly).not.toHaveBeenCalled();
    await at(T0 + 20_000);
    expect(scenes[who].last.cutShort).toBe(cut);
    if (cut) {
      // At once, without waiting for the next tick, after the flight's own clean-up.
      expect(flightCalls()).toEqual(['active true', 'rects 0', 'active false', 'active true']);
      expect(flown().slice(1)).toEqual([['ufo', 'two', 'abduction']]);
      expect(scenes.ufo.last.options.event.link).toBe(two.link);
    } else {
      expect(flightCalls()).toEqual(['active true']);
      expect(scenes.ufo.fly).not.toHaveBeenCalled();
    }
    expect(page.firedReminders.has(`two-${T0 + 80_000}@1`)).toBe(cut);
    // Shown at most once: later ticks, during the card and after it, fly nothing more.
    for (let t = T0 + 25_000; t < T0 + 80_000; t += 5_000) await at(t);
    expect(flown()).toHaveLength(cut ? 2 : 1);
    expect(scenes.ufo.flights.every((f) => !f.cutShort)).toBe(true);
  });

  it('a final alarm due while the flight waits for the host to start cuts it short before any scene plays', async () => {
    let answerStart;
    host.command('set_flight_active', ({ active }) => (active && !answerStart ? new Promise((r) => { answerStart = r; }) : null));
    await ready({ reminders: [1] }, { a: [two] });
    page.runFlight('train', { event: other(), stage: 'flyby' });
    await at(T0 + 20_000);
    expect(scenes.ufo.fly).not.toHaveBeenCalled();
    answerStart(null);
    await settle();
    expect(scenes.train.fly).not.toHaveBeenCalled();
    expect(flightCalls()).toEqual(['active true', 'rects 0', 'active false', 'active true']);
    expect(flown()).toEqual([['ufo', 'two', 'abduction']]);
  });

  it('a second final alarm due while the first one\'s card is up waits for it, then flies while its call has not started', async () => {
    await ready({ reminders: [1] }, { a: [two], c: [{ uid: 'three', start: T0 + 110_000 }] });
    page.runFlight('snail', { event: other(), stage: 'flyby' });
    await settle();
    await at(T0 + 20_000);
    expect(flown().slice(1)).toEqual([['ufo', 'two', 'abduction']]);
    await at(T0 + 50_000); // three's final alarm: the UFO's card stays
    expect(scenes.ufo.last.cutShort).toBe(false);
    vi.setSystemTime(T0 + 100_000);
    await endLast('ufo');
    await tick();
    expect(flown().slice(1)).toEqual([['ufo', 'two', 'abduction'], ['train', 'three', 'abduction']]);
  });
});

describe('a final card left open', () => {
  // Calendar 1 flies the train, 2 the snail, 3 the cat; one lead time, the final alarm.
  async function ready(events, over = {}) {
    settings = settingsWith({
      calendars: [calendar('1', 'https://t', 'train'), calendar('2', 'https://s', 'snail'), calendar('3', 'https://c', 'cat')],
      reminders: [1],
      ...over,
    });
    feeds['https://t'] = feed(events.t ?? []);
    feeds['https://s'] = feed(events.s ?? []);
    feeds['https://c'] = feed(events.c ?? []);
    await started();
  }
  const flown = () => flightLog.map((f) => [f.who, f.options.event.id.split('-')[0], f.options.stage, f.at]);
  const trackFlights = () => {
    for (const s of Object.values(scenes)) {
      const fly = s.fly.getMockImplementation();
      s.fly.mockImplementation((...args) => { const done = fly(...args); s.last.at = Date.now() - T0; return done; });
    }
  };

  it.each([
    ['the train\'s card, the cat\'s call a minute later', { t: 2 * MIN, c: 3 * MIN }, null, 120_000],
    ['the train\'s card, the cat\'s call at the same minute', { t: 2 * MIN, c: 2 * MIN }, null, 120_000],
    ['the snail\'s card, the cat\'s call 90 s later', { s: 2 * MIN, c: 3 * MIN + 30_000 }, 2 * MIN, 150_000],
  ])('%s: the first card ends once its call has started and the cat\'s card flies at once', async (_label, starts, snailCardAt, catAt) => {
    const events = Object.fromEntries(Object.entries(starts).map(([cal, ms]) => [cal, [{ uid: cal, start: T0 + ms }]]));
    await ready(events);
    trackFlights();
    const first = starts.t ? 'train' : 'snail';
    for (let t = 5_000; t <= 4 * MIN; t += 5_000) {
      await vi.advanceTimersByTimeAsync(5_000);
      if (snailCardAt !== null && t === snailCardAt) dim.classList.add('on');
      // Nothing of the first card's call has started yet: its card stays.
      if (t < (starts.t ?? starts.s)) expect(scenes[first].last?.cutShort ?? false).toBe(false);
    }
    expect(flown()).toEqual([
      [first, first === 'train' ? 't' : 's', 'abduction', 60_000],
      ['cat', 'c', 'abduction', catAt],
    ]);
    expect(scenes[first].last.cutShort).toBe(true);
    // Through the first flight's own clean-up, and the cat's card is shown once only.
    expect(flightCalls().filter((c) => c.startsWith('active'))).toEqual(['active true', 'active false', 'active true']);
    expect(scenes.cat.last.cutShort).toBe(false);
  });

  it.each([
    ['30 s after the call started', 2 * MIN + 30_000, true],
    ['54 s after the call started', 2 * MIN + 54_000, true],
    ['a minute after the call started', 3 * MIN, false],
  ])('a kept final alarm, when the card before it ends %s (at %i ms), flies: %s', async (_label, endAt, shown) => {
    // A final card of a call that starts later, so that nothing cuts it short.
    await ready({ c: [{ uid: 'c', start: T0 + 2 * MIN }] });
    page.runFlight('train', { event: { id: 'late-1', title: 'Late', start: T0 + 30 * MIN, link: null }, stage: 'abduction' });
    await vi.advanceTimersByTimeAsync(endAt - 1);
    expect(scenes.cat.fly).not.toHaveBeenCalled();
    scenes.train.last.end();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(flightLog.slice(1).map((f) => [f.who, f.options.stage, f.options.event.start - Date.now() < 0]))
      .toEqual(shown ? [['cat', 'abduction', true]] : []);
  });

  it.each([
    ['disabled', (cals) => cals.map((c) => (c.id === '3' ? { ...c, enabled: false } : c)), false],
    ['removed', (cals) => cals.filter((c) => c.id !== '3'), false],
    ['given another address', (cals) => cals.map((c) => (c.id === '3' ? { ...c, icalUrl: 'https://elsewhere' } : c)), false],
    ['renamed', (cals) => cals.map((c) => (c.id === '3' ? { ...c, name: 'Gatti' } : c)), true],
  ])('a kept reminder of a calendar %s during the flight (%#) is dropped unless the calendar stays', async (_label, change, shown) => {
    await ready({ c: [{ uid: 'c', start: T0 + 5 * MIN }] }, { reminders: [4] });
    page.runFlight('train', { event: { id: 'late-1', title: 'Late', start: T0 + 30 * MIN, link: null }, stage: 'abduction' });
    await vi.advanceTimersByTimeAsync(65_000); // c@4 fell due at 60 s and is kept
    // The refresh after the change is held by a slow feed; the change must not wait for it.
    feeds['https://t'] = () => new Promise(() => {});
    feeds['https://elsewhere'] = () => new Promise(() => {});
    settings = { ...settings, calendars: change(settings.calendars) };
    host.hostEmit('settings-changed');
    await settle();
    scenes.train.last.end();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(flightLog.slice(1).map((f) => [f.who, f.options.event.id.split('-')[0]])).toEqual(shown ? [['cat', 'c']] : []);
  });
});

describe('the record of shown reminders', () => {
  // Scenes that end on their own, as an untouched crossing does and a card the user closes.
  const sceneLength = { flyby: 9_000, hover: 11_800, abduction: 20_000 };
  let shown;
  let largestRecord;
  function selfEndingScenes() {
    shown = new Map();
    largestRecord = 0;
    for (const s of Object.values(scenes)) {
      s.fly.mockImplementation((_stage, _dim, options, handlers) => new Promise((resolve) => {
        const what = `${options.event.id} ${options.stage}`;
        shown.set(what, [...(shown.get(what) ?? []), Date.now()]);
        largestRecord = Math.max(largestRecord, page.firedReminders.size);
        const timer = setTimeout(resolve, sceneLength[options.stage] ?? sceneLength.flyby);
        handlers.signal.addEventListener('abort', () => { clearTimeout(timer); resolve(); });
      }));
    }
  }
  // A scene per call and stage, for lead times that each give their own stage.
  const shownTwice = () => [...shown].filter(([, at]) => at.length > 1)
    .map(([what, at]) => `${what} at ${at.map((t) => new Date(t).toISOString()).join(', ')}`);
  // Every reminder the page records as shown (flown or given way to a later one of its call):
  // recorded a second time, it was shown a second time.
  let recordedAgain;
  function watchRecord() {
    recordedAgain = [];
    const ever = new Set();
    const record = page.firedReminders;
    const add = record.add.bind(record);
    record.add = (key, ...rest) => {
      if (ever.has(key)) recordedAgain.push(`${key} at ${new Date(Date.now()).toISOString()}`);
      ever.add(key);
      return add(key, ...rest);
    };
  }

  it('an ordinary calendar over three weeks: every reminder shown once, the record never past the open ones', async () => {
    // A call every half hour of every weekday, with the default lead times 10, 5 and 1.
    const halfHour = 30 * MIN;
    const callsBetween = (from, to) => {
      const calls = [];
      for (let t = Math.ceil(from / halfHour) * halfHour; t <= to; t += halfHour) {
        const day = new Date(t).getUTCDay();
        if (day !== 0 && day !== 6) calls.push(t);
      }
      return calls;
    };
    settings = settingsWith({ calendars: [calendar('1', 'https://work', 'cat')] });
    feeds['https://work'] = () => feed(callsBetween(Date.now() - 2 * MIN, Date.now() + 25 * 3_600_000)
      .map((start) => ({ uid: 'weekly', start })));
    selfEndingScenes();
    await started();
    watchRecord();
    const days = 21;
    for (let day = 0; day < days; day++) await vi.advanceTimersByTimeAsync(86_400_000);

    expect(shownTwice()).toEqual([]);
    expect(recordedAgain).toEqual([]);
    const expected = callsBetween(T0 + 11 * MIN, T0 + days * 86_400_000 - MIN)
      .flatMap((start) => ['flyby', 'hover', 'abduction'].map((stage) => `weekly-${start} ${stage}`));
    expect(expected.length).toBeGreaterThan(2_000);
    expect([...shown.keys()].filter((what) => expected.includes(what))).toEqual(expected);
    // Only the reminders of the call at hand are remembered, never the weeks behind it.
    expect(largestRecord).toBeLessThanOrEqual(3);
  }, 120_000);

  it('10,001 lead times: no reminder shows twice, and the record lets go once the call is a minute old', async () => {
    // Hand-edited lead times, 6 ms apart, from 2 minutes down to the final alarm at 1 minute.
    const reminders = Array.from({ length: 10_001 }, (_, i) => 2 - i / 10_000);
    const start = T0 + 5 * MIN;
    settings = settingsWith({ calendars: [calendar('1', 'https://a', 'cat')], reminders });
    feeds['https://a'] = feed([{ uid: 'call', start }]);
    selfEndingScenes();
    await started();
    watchRecord();
    const fired = [];
    let previous = 0;
    for (let t = T0; t < start + 2 * MIN; t += 5_000) {
      await vi.advanceTimersByTimeAsync(5_000);
      // The record only grows until the call is a minute old: nothing it holds is shown again.
      if (page.firedReminders.size < previous) fired.push([Date.now() - T0, page.firedReminders.size]);
      previous = page.firedReminders.size;
    }
    expect(recordedAgain).toEqual([]);
    expect(shown.get(`call-${start} abduction`)).toHaveLength(1);
    expect(fired).toEqual([[6 * MIN, 0]]);
  }, 60_000);
});

describe('runFlight', () => {
  const options = () => ({ event: { id: 'e-1', title: 'Call', start: T0 + MIN, link: null }, stage: 'flyby', soundEnabled: true, speedFactor: 1 });

  it('sends the first rectangles 120 ms after the host answered the start, then every 120 ms', async () => {
    let answerStart;
    host.command('set_flight_active', ({ active }) => (active ? new Promise((r) => { answerStart = r; }) : null));
    const banner = document.createElement('div');
    banner.className = 'convoy clickable';
    banner.getBoundingClientRect = () => ({ left: 100.5, top: 40, width: 300, height: 80, x: 100.5, y: 40 });
    const card = document.createElement('div');
    card.className = 'abduct-card clickable';
    card.getBoundingClientRect = () => ({ left: -5, top: 10, width: 0, height: 0, x: -5, y: 10 });
    stageElement.append(banner, document.createElement('span'), card);
    setup();
    const done = page.runFlight('ufo', options());
    expect(page.flying).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    expect(host.callsOf('invoke', 'set_click_rects')).toEqual([]);

    answerStart(null);
    await settle();
    await vi.advanceTimersByTimeAsync(119);
    expect(host.callsOf('invoke', 'set_click_rects')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.callsOf('invoke', 'set_click_rects').map((c) => c.args)).toEqual([
      { rects: [{ x: 100.5, y: 40, w: 300, h: 80 }, { x: -5, y: 10, w: 0, h: 0 }] },
    ]);
    await vi.advanceTimersByTimeAsync(240);
    expect(host.callsOf('invoke', 'set_click_rects')).toHaveLength(3);

    scenes.ufo.last.end();
    await done;
    expect(flightCalls().slice(-2)).toEqual(['rects 0', 'active false']);
    expect(page.flying).toBe(false);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(flightCalls()).toEqual(['active true', 'rects 2', 'rects 2', 'rects 2', 'rects 0', 'active false']);
  });

  it('reports where it draws with each click report, and hides the dim where the host cannot show through', async () => {
    const answers = [{ translucent: false }, { translucent: false }, { translucent: true }];
    host.command('set_drawn_rects', () => answers.shift() ?? { translucent: true });
    const group = document.createElement('div');
    group.className = 'convoy clickable';
    let left = 1000;
    group.getBoundingClientRect = () => ({ left, top: 40, width: 300, height: 80, x: left, y: 40 });
    const puff = document.createElement('span');
    puff.getBoundingClientRect = () => ({ left: 10, top: 500, width: 20, height: 20, x: 10, y: 500 });
    stageElement.append(group, puff);
    setup();
    const done = page.runFlight('ufo', options());
    await settle();
    await vi.advanceTimersByTimeAsync(119);
    expect(host.callsOf('invoke', 'set_drawn_rects')).toEqual([]);

    await vi.advanceTimersByTimeAsync(1);
    expect(host.callsOf('invoke', 'set_drawn_rects').map((c) => c.args)).toEqual([
      { rects: [{ x: 1000, y: 40, w: 300, h: 80 }, { x: 10, y: 500, w: 20, h: 20 }] },
    ]);
    expect(document.documentElement.classList.contains('no-see-through')).toBe(true);

    // The group moved 25 px left in one period: its box reaches ahead along the motion.
    left = 975;
    await vi.advanceTimersByTimeAsync(120);
    expect(host.callsOf('invoke', 'set_drawn_rects').at(-1).args.rects[0]).toEqual({ x: 925, y: 40, w: 350, h: 80 });
    expect(document.documentElement.classList.contains('no-see-through')).toBe(true);

    // A compositing manager came up: the dim may show again.
    await vi.advanceTimersByTimeAsync(120);
    expect(document.documentElement.classList.contains('no-see-through')).toBe(false);
    expect(host.callsOf('invoke', 'set_drawn_rects')).toHaveLength(3);

    scenes.ufo.last.end();
    await done;
    // After the end the host shows nothing of its own accord; the page reports no more.
    await vi.advanceTimersByTimeAsync(1_000);
    expect(host.callsOf('invoke', 'set_drawn_rects')).toHaveLength(3);
    const invokes = host.state.calls.filter((c) => c.kind === 'invoke').map((c) => c.name);
    expect(invokes.slice(-2)).toEqual(['set_click_rects', 'set_flight_active']);
    expect(invokes.lastIndexOf('set_drawn_rects')).toBeLessThan(invokes.lastIndexOf('set_click_rects'));
  });

  it('a failed or odd set_drawn_rects answer changes nothing and the flight goes on', async () => {
    const answers = [() => { throw 'Command set_drawn_rects not found'; }, () => null, () => ({ translucent: 'no' })];
    host.command('set_drawn_rects', () => (answers.shift() ?? (() => null))());
    stageElement.append(document.createElement('div'));
    setup();
    const done = page.runFlight('ufo', options());
    await vi.advanceTimersByTimeAsync(360);
    expect(host.callsOf('invoke', 'set_drawn_rects')).toHaveLength(3);
    expect(document.documentElement.classList.contains('no-see-through')).toBe(false);
    expect(flightCalls()).toEqual(['active true', 'rects 0', 'rects 0', 'rects 0']);
    scenes.ufo.last.end();
    await done;
    expect(page.flying).toBe(false);
  });

  it('a failed set_click_rects report is ignored', async () => {
    host.command('set_click_rects', ({ rects }) => { if (rects.length) throw 'boom'; return null; });
    const el = document.createElement('div');
    el.className = 'clickable';
    stageElement.append(el);
    setup();
    const done = page.runFlight('ufo', options());
    await vi.advanceTimersByTimeAsync(360);
    scenes.ufo.last.end();
    await done;
    expect(flightCalls()).toEqual(['active true', 'rects 1', 'rects 1', 'rects 1', 'rects 0', 'active false']);
  });

  it.each([
    ['set_flight_active true fails', { startFails: true }, ['active true', 'rects 0', 'active false'], false],
    ['the scene fails', { sceneFails: true }, ['active true', 'rects 0', 'active false'], true],
    ['the empty rectangle list fails', { rectsFail: true }, ['active true', 'rects 0', 'active false'], true],
    ['set_flight_active false fails', { endFails: true }, ['active true', 'rects 0', 'active false'], true],
  ])('when %s the clean-up still runs and later flights fly', async (_label, f, calls, played) => {
    host.command('set_flight_active', ({ active }) => {
      if (active && f.startFails) throw 'start failed';
      if (!active && f.endFails) throw 'end failed';
      return null;
    });
    host.command('set_click_rects', () => { if (f.rectsFail) throw 'rects failed'; return null; });
    if (f.sceneFails) scenes.ufo.fly.mockImplementationOnce(() => Promise.reject(new Error('scene broke')));
    setup();
    const first = page.runFlight('ufo', options());
    await settle();
    scenes.ufo.last?.end();
    await first;
    expect(flightCalls()).toEqual(calls);
    expect(scenes.ufo.fly).toHaveBeenCalledTimes(played ? 1 : 0);
    expect(page.flying).toBe(false);

    f.startFails = f.sceneFails = false;
    const next = page.runFlight('cat', options());
    await settle();
    expect(scenes.cat.fly).toHaveBeenCalledTimes(1);
    scenes.cat.last.end();
    await next;
    expect(page.flying).toBe(false);
  });

  it('drops a request while a flight runs', async () => {
    setup();
    const first = page.runFlight('ufo', options());
    await page.runFlight('cat', options());
    await settle();
    expect(scenes.cat.fly).not.toHaveBeenCalled();
    expect(host.callsOf('invoke', 'set_flight_active')).toHaveLength(1);
    scenes.ufo.last.end();
    await first;
  });

  it('onJoin opens the link and ignores a refusal', async () => {
    setup();
    const done = page.runFlight('ufo', options());
    await settle();
    host.fail('opener.open_url', 'url not allowed');
    scenes.ufo.last.handlers.onJoin('https://zoom.us/j/123?pwd=x');
    await settle();
    expect(host.callsOf('call', 'opener.open_url').map((c) => c.args)).toEqual([{ url: 'https://zoom.us/j/123?pwd=x' }]);
    scenes.ufo.last.end();
    await done;
  });
});

describe('demo flights', () => {
  async function running(over = {}) {
    settings = settingsWith(over);
    setup();
    await page.startOverlay();
  }
  async function demo(payload) {
    host.hostEmit('demo-flight', payload, 'overlay');
    await settle();
  }
  async function endFlight() {
    for (const s of Object.values(scenes)) for (const f of s.flights) f.end();
    await settle();
  }
  const flights = () => flightLog.map((f) => ({ who: f.who, ...f.options }));

  it.each([true, false])('rotate flyby, hover, abduction, flyby for the first enabled calendar (escalation %s)', async (escalationEnabled) => {
    await running({
      escalationEnabled,
      calendars: [calendar('1', 'https://off', 'train', { enabled: false }), calendar('2', '', 'cat')],
    });
    const starts = [];
    for (let i = 0; i < 4; i++) {
      starts.push(Date.now());
      await demo(null);
      await vi.advanceTimersByTimeAsync(1_000);
      await endFlight();
    }
    expect(flights().map((f, i) => [f.who, f.stage, f.event.start - starts[i]])).toEqual([
      ['cat', 'flyby', 10 * MIN], ['cat', 'hover', 5 * MIN], ['cat', 'abduction', 1 * MIN], ['cat', 'flyby', 10 * MIN],
    ]);
    const first = flights()[0];
    expect(first.event).toEqual({ id: 'demo-1', title: 'Demo: standup con il team', start: starts[0] + 10 * MIN, link: 'https://meet.google.com' });
    expect(first.agenda).toEqual([
      { id: 'demo-a1', title: 'Review sprint', start: starts[0] + 3_600_000, link: null },
      { id: 'demo-a2', title: '1:1 con Dorvin', start: starts[0] + 7_200_000, link: null },
    ]);
    expect(page.firedReminders.size).toBe(0);
  });

  it('ufo, snail, ufo: the snail\'s turn advances the rotation', async () => {
    await running({ soundEnabled: false, speedFactor: 1.4 });
    for (const character of ['ufo', 'snail', 'ufo']) {
      await demo({ character });
      await endFlight();
    }
    const [a, snail, c] = flights();
    expect([a.who, a.stage, snail.who, c.who, c.stage]).toEqual(['ufo', 'flyby', 'snail', 'ufo', 'abduction']);
    expect(snail).toEqual({
      who: 'snail',
      event: { id: 'demo-2', title: 'Demo: standup con il team', start: T0 + 40_000, link: 'https://meet.google.com' },
      stage: 'flyby',
      soundEnabled: false,
      speedFactor: 1.4,
    });
    expect('agenda' in snail).toBe(false);
  });

  it('a request while a flight runs plays nothing yet counts', async () => {
    await running();
    await demo(null);
    await demo({ character: 'cat' });
    expect(page.demoCount).toBe(2);
    expect(scenes.cat.fly).not.toHaveBeenCalled();
    await endFlight();
    await demo({ character: 'cat' });
    expect(flights().map((f) => [f.who, f.event.id, f.stage])).toEqual([['ufo', 'demo-1', 'flyby'], ['cat', 'demo-3', 'abduction']]);
  });

  it.each([
    ['no payload', null, 'plane'],
    ['an object without character', {}, 'plane'],
    ['a text payload', 'cat', 'plane'],
    ['a character', { character: 'train' }, 'train'],
    ['an unknown character', { character: 'dragon' }, 'ufo'],
  ])('%s', async (_label, payload, who) => {
    await running({ calendars: [calendar('1', 'https://a', 'plane')] });
    feeds['https://a'] = feed([]);
    await demo(payload);
    expect(flights().map((f) => f.who)).toEqual([who]);
  });

  it('demo flights block reminders and leave the fired set alone', async () => {
    settings = settingsWith({ calendars: [calendar('1', 'https://a', 'cat')], reminders: [10] });
    feeds['https://a'] = feed([{ uid: 'm', start: T0 + 10 * MIN + 5_000 }]);
    setup();
    await page.startOverlay();
    await demo(null);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(scenes.cat.flights).toHaveLength(1); // the demo itself
    expect(page.firedReminders.size).toBe(0);
    await endFlight();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(scenes.cat.flights).toHaveLength(2);
    expect(scenes.cat.last.options.event.id).toBe(`m-${T0 + 10 * MIN + 5_000}`);
  });

  it('demoAgenda makes new events each time', () => {
    setup();
    const a = page.demoAgenda();
    vi.setSystemTime(T0 + 1_000);
    const b = page.demoAgenda();
    expect(a).not.toBe(b);
    expect(b[0].start - a[0].start).toBe(1_000);
  });
});
