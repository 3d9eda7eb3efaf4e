import { describe, it, expect, vi, afterEach } from 'vitest';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { createFakeHost } from '../test-support/fake-host.js';
import * as settingsIo from '../settings-io.js';
import { startSettingsPage } from './start-settings-page.js';
import { characterProfiles } from '../characters/roster.js';
import { createWorkerReader } from '../feed-reader/worker-reader.js';
import { serveReadRequests } from '../feed-reader/messages.js';
import { createFakeWorker } from '../test-support/fake-worker.js';
import { bridgedPage } from '../test-support/bridged-host.js';

const MARKUP = readFileSync(fileURLToPath(new globalThis.URL('../index.html', import.meta.url)), 'utf8');
const realSetTimeout = globalThis.setTimeout;
const NOW = new Date(2024, 0, 4, 8, 0).getTime(); // a Thursday
const WEEK = 604_800_000;
const CONFIRMATION = 'Salvato ✓ — promemoria operativi';
const SAVE_FAILED = '⚠️ Salvataggio non riuscito: le modifiche non sono state scritte su disco.';
const NOT_A_FEED = "⚠️ L'URL risponde ma non è un feed iCal: serve l'«Indirizzo segreto in formato iCal» (finisce con basic.ics).";
const SHARING = "⚠️ Questo è il link di condivisione, non il feed iCal: serve l'«Indirizzo segreto in formato iCal» (finisce con basic.ics).";
const EMBED = "⚠️ Questo è il link della pagina incorporabile: nella stessa sezione c'è l'«Indirizzo segreto in formato iCal», usa quello.";
const PUBLIC = "⚠️ Questo è l'indirizzo PUBBLICO (funziona solo con calendario reso pubblico). Usa l'«Indirizzo segreto» con /private-…/basic.ics.";
const FEED = 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n';
const GOOD_URL = 'https://calendar.google.com/calendar/ical/a%40b/private-1/basic.ics';

const settle = () => new Promise((resolve) => realSetTimeout(resolve, 0));

function loadMarkup() {
  const parsed = new DOMParser().parseFromString(MARKUP, 'text/html');
  document.replaceChild(document.importNode(parsed.documentElement, true), document.documentElement);
}

function calendar(overrides = {}) {
  return { id: 'cal-a', name: 'Lavoro', icalUrl: GOOD_URL, character: 'cat', enabled: true, ...overrides };
}

/**
 * Loads index.html into the document and starts the page over a fake host.
 *   stored: the "settings" value in settings.json (undefined: no file)
 *   events: what the stand-in reader returns for a feed (filtered by the window it is given)
 *   bridged: the page talks to the fake host through the real bridge script
 */
async function openPage({ stored, setup, io: ioOverrides = {}, readEvents, await: awaitStart = true, bridged = false } = {}) {
  loadMarkup();
  const files = stored === undefined ? {} : { 'settings.json': JSON.stringify({ settings: stored }) };
  const fake = createFakeHost({ files });
  fake.command('fetch_ical', async () => FEED);
  setup?.(fake);
  globalThis.__host = bridged ? bridgedPage(fake, 'main') : fake.pageBridge('main');
  const feedEvents = [];
  const parseEvents = vi.fn((text, from, to) => feedEvents.filter((e) => e.start >= from && e.start <= to));
  const logger = { error: vi.fn(), warn: vi.fn(), log: vi.fn() };
  const clock = { now: NOW };
  const io = { ...settingsIo, parseEvents, ...ioOverrides };
  // The feed is read in-process here, through the page's reader.
  const started = startSettingsPage({
    io,
    readEvents: readEvents ?? io.parseEvents,
    now: () => clock.now,
    logger,
  });
  const page = awaitStart ? await started : null;
  const $ = (selector) => document.querySelector(selector);
  return {
    page, started, fake, parseEvents, feedEvents, logger, clock, $,
    rows: () => [...document.querySelectorAll('#calendar-list .calendar-row')],
    saved: () => JSON.parse(fake.state.files['settings.json']).settings,
    hostCalls: () => fake.state.calls.filter((c) => c.kind === 'call').map((c) => c.name),
  };
}

const click = (el) => el.dispatchEvent(new MouseEvent('click', { bubbles: true }));
// As a person presses: a disabled button takes no press, as in the browser.
const press = (el) => el.click();
const type = (input, value) => {
  input.value = value;
  input.dispatchEvent(new Event('input', { bubbles: true }));
};
const rowParts = (row) => ({
  enabled: row.querySelector('.cal-enabled'),
  name: row.querySelector('.cal-name'),
  url: row.querySelector('.cal-url'),
  picker: [...row.querySelectorAll('.char-mini')],
  selected: [...row.querySelectorAll('.char-mini.selected')].map((b) => b.dataset.char),
  remove: row.querySelector('.cal-remove'),
  verify: row.querySelector('.cal-verify'),
  test: row.querySelector('.cal-test'),
  result: row.querySelector('.cal-result'),
});

afterEach(() => {
  vi.useRealTimers();
  delete globalThis.__host;
});

describe('markup', () => {
  it('has the document settings, the head links and the controls in their initial state', async () => {
    loadMarkup();
    expect(document.documentElement.lang).toBe('it');
    expect(document.title).toBe('Orvandel — Impostazioni');
    expect(document.querySelector('meta[name=viewport]').content).toBe('width=device-width, initial-scale=1.0');
    expect(document.querySelector('link[rel=stylesheet]').getAttribute('href')).toBe('./main.css');
    expect(document.querySelector('script[type=module]').getAttribute('src')).toBe('./main.js');
    expect([...document.querySelectorAll('.reminders input')].map((b) => [b.id, b.checked])).toEqual([
      ['reminder-30', false], ['reminder-10', true], ['reminder-5', true], ['reminder-1', true],
    ]);
    expect(['escalation', 'sound', 'autostart'].map((id) => document.getElementById(id).checked)).toEqual([true, true, false]);
    const speed = document.getElementById('speed');
    expect([...speed.options].map((o) => [o.value, o.textContent])).toEqual([['1.4', 'Lenta'], ['1', 'Normale'], ['0.7', 'Veloce']]);
    expect(speed.value).toBe('1');
    expect(document.querySelector('label[for=speed]').textContent).toBe('Velocità animazioni');
    expect(document.querySelector('#no-calendars').hidden).toBe(false);
    expect(document.querySelector('.hint b').textContent).toBe('«Indirizzo segreto in formato iCal»');
    expect(document.querySelectorAll('form').length).toBe(0);
    for (const button of document.querySelectorAll('button')) expect(button.type).toBe('button');
    expect([...document.querySelectorAll('footer button')].map((b) => [b.id, b.className, b.textContent])).toEqual([
      ['test-flight', 'secondary', 'Prova animazione ✨'], ['save', 'primary', 'Salva'],
    ]);
    expect(document.querySelector('main > footer + #save-result').textContent).toBe('');
  });
});

describe('start', () => {
  it('fills the form from an empty store, then shows and focuses the window', async () => {
    const t = await openPage();
    expect(t.rows()).toHaveLength(0);
    expect(t.$('#no-calendars').hidden).toBe(false);
    const calls = t.hostCalls();
    expect(calls.slice(-3)).toEqual(['autostart.is_enabled', 'window.show', 'window.set_focus']);
  });

  it('on an empty store back after its renderer ended, leaves the window as it was', async () => {
    globalThis.__hostPageRecovered = true;
    try {
      const t = await openPage();
      expect(t.$('#no-calendars').hidden).toBe(false);
      expect(t.hostCalls()).toContain('autostart.is_enabled');
      expect(t.hostCalls()).not.toContain('window.show');
      expect(t.hostCalls()).not.toContain('window.set_focus');
    } finally {
      delete globalThis.__hostPageRecovered;
    }
  });

  it('keeps the window hidden when a calendar is stored, and builds its row from field values', async () => {
    const t = await openPage({ stored: { calendars: [calendar()] } });
    expect(t.hostCalls()).not.toContain('window.show');
    expect(t.hostCalls()).not.toContain('window.set_focus');
    expect(t.$('#no-calendars').hidden).toBe(true);
    const [row] = t.rows();
    const parts = rowParts(row);
    expect(parts.name.value).toBe('Lavoro');
    expect(parts.url.value).toBe(GOOD_URL);
    expect(parts.enabled.checked).toBe(true);
    expect(parts.selected).toEqual(['cat']);
    expect(parts.test.textContent).toBe('Prova 🐈');
    expect(parts.url.getAttribute('spellcheck')).toBe('false');
  });

  it.each([
    [{ reminders: [30, 15, 1] }, { 30: true, 10: false, 5: false, 1: true }],
    [{ reminders: ['10', 5] }, { 30: false, 10: false, 5: true, 1: false }],
    [{}, { 30: false, 10: true, 5: true, 1: true }],
  ])('ticks the lead-time boxes of %j', async (stored, ticked) => {
    const t = await openPage({ stored });
    for (const [n, state] of Object.entries(ticked)) expect(t.$(`#reminder-${n}`).checked).toBe(state);
  });

  it.each([
    [{ soundEnabled: false, escalationEnabled: true }, false, true],
    [{ soundEnabled: null, escalationEnabled: 0 }, false, false],
    [{ soundEnabled: '', escalationEnabled: 'sì' }, false, true],
    [{ soundEnabled: 1 }, true, true],
  ])('reads sound and escalation loosely: %j', async (stored, sound, escalation) => {
    const t = await openPage({ stored });
    expect(t.$('#sound').checked).toBe(sound);
    expect(t.$('#escalation').checked).toBe(escalation);
  });

  it.each([
    [1.4, '1.4'], [1, '1'], [0.7, '0.7'], [2, '1'], [0.5, '1'], ['0.7', '1'],
  ])('shows the speed option for a stored %j', async (speedFactor, option) => {
    const t = await openPage({ stored: { speedFactor } });
    expect(t.$('#speed').value).toBe(option);
  });

  it.each([
    [true, true], [false, false],
  ])('ticks the start-at-logon box from the registration (%s)', async (registered, ticked) => {
    const t = await openPage({ setup: (fake) => { fake.services.autostart.enabled = registered; } });
    expect(t.$('#autostart').checked).toBe(ticked);
  });

  it('leaves start at logon unticked when the query fails and still shows the window', async () => {
    const t = await openPage({
      setup: (fake) => {
        fake.services.autostart.enabled = true;
        fake.fail('autostart.is_enabled', 'negato');
      },
    });
    expect(t.$('#autostart').checked).toBe(false);
    expect(t.logger.error).toHaveBeenCalled();
    expect(t.hostCalls().slice(-2)).toEqual(['window.show', 'window.set_focus']);
  });

  it('after a failed load leaves the markup as it is, does not show the window, and saves what is shown', async () => {
    const t = await openPage({
      stored: { calendars: [calendar()], reminders: [30], soundEnabled: false },
      setup: (fake) => fake.fail('store.load', 'store illeggibile'),
    });
    expect(t.rows()).toHaveLength(0);
    expect(t.$('#no-calendars').hidden).toBe(false);
    expect(t.$('#reminder-30').checked).toBe(false);
    expect(t.$('#sound').checked).toBe(true);
    expect(t.hostCalls()).not.toContain('window.show');
    expect(t.hostCalls()).not.toContain('autostart.is_enabled');
    expect(t.logger.error).toHaveBeenCalledTimes(1);

    t.fake.clearFailure('store.load');
    click(t.$('#add-calendar'));
    await t.page.handleSave();
    expect(t.saved()).toEqual({
      calendars: [{ id: `cal-${NOW}-1`, name: 'Calendario', icalUrl: '', character: 'ufo', enabled: true }],
      reminders: [10, 5, 1],
      soundEnabled: true,
      escalationEnabled: true,
      speedFactor: 1,
    });
  });

  it('binds add, save and the footer test button before the first load completes', async () => {
    const t = await openPage({ io: { loadSettings: () => new Promise(() => {}) }, await: false });
    click(t.$('#add-calendar'));
    expect(t.rows()).toHaveLength(1);
    click(t.$('#test-flight'));
    click(t.$('#save'));
    await settle();
    expect(t.fake.callsOf('emit', 'demo-flight')).toHaveLength(1);
    expect(t.fake.callsOf('emit', 'settings-changed')).toHaveLength(1);
    expect(t.saved().calendars).toHaveLength(1);
  });
});

describe('adding and removing calendars', () => {
  it('gives the first added calendar the UFO and an id ending in "-1", and hides the empty-list hint', async () => {
    const t = await openPage();
    click(t.$('#add-calendar'));
    expect(t.$('#no-calendars').hidden).toBe(true);
    const parts = rowParts(t.rows()[0]);
    expect(parts.selected).toEqual(['ufo']);
    expect(parts.test.textContent).toBe('Prova 🛸');
    expect(parts.name.value).toBe('');
    expect(parts.url.value).toBe('');
    expect(parts.enabled.checked).toBe(true);
    expect(t.page.editedCalendars).toEqual([
      { id: `cal-${NOW}-1`, name: '', icalUrl: '', character: 'ufo', enabled: true },
    ]);
  });

  it('hands out the characters in picker order and wraps after the last', async () => {
    const t = await openPage();
    const ids = characterProfiles.map(({ id }) => id);
    for (let i = 0; i <= ids.length; i += 1) click(t.$('#add-calendar'));
    expect(t.page.editedCalendars.map((c) => c.character)).toEqual([...ids, ids[0]]);
    expect(t.rows().map((row) => rowParts(row).selected[0])).toEqual([...ids, ids[0]]);
  });

  it.each([0, 1, 2, 3])('gives snail to the next calendar after removing calendar %i of four', async (index) => {
    const t = await openPage();
    for (let i = 0; i < 4; i += 1) click(t.$('#add-calendar'));
    click(rowParts(t.rows()[index]).remove);
    expect(t.rows()).toHaveLength(3);
    click(t.$('#add-calendar'));
    expect(t.page.editedCalendars.at(-1).character).toBe('snail');
    expect(t.page.editedCalendars.at(-1).id).toBe(`cal-${NOW}-5`);
  });

  it('numbers ids from the running counter with the current time', async () => {
    const t = await openPage();
    click(t.$('#add-calendar'));
    t.clock.now = NOW + 1234;
    click(t.$('#add-calendar'));
    expect(t.page.editedCalendars.map((c) => c.id)).toEqual([`cal-${NOW}-1`, `cal-${NOW + 1234}-2`]);
  });

  it('shows the empty-list hint again when the last calendar goes, and touches the store only on save', async () => {
    const t = await openPage({ stored: { calendars: [calendar()] } });
    const before = t.fake.state.files['settings.json'];
    click(rowParts(t.rows()[0]).remove);
    expect(t.rows()).toHaveLength(0);
    expect(t.$('#no-calendars').hidden).toBe(false);
    expect(t.fake.state.files['settings.json']).toBe(before);
    await t.page.handleSave();
    expect(t.saved().calendars).toEqual([]);
  });

  it('removes only the calendar whose row was used', async () => {
    const t = await openPage({ stored: { calendars: [calendar({ id: 'a' }), calendar({ id: 'b', name: 'Casa' })] } });
    click(rowParts(t.rows()[0]).remove);
    expect(t.rows().map((row) => rowParts(row).name.value)).toEqual(['Casa']);
    expect(t.page.editedCalendars.map((c) => c.id)).toEqual(['b']);
  });
});

describe('row controls', () => {
  it('write straight into the calendar: name as typed, address trimmed, enabled state', async () => {
    const t = await openPage({ stored: { calendars: [calendar()] } });
    const parts = rowParts(t.rows()[0]);
    type(parts.name, '  Casa ');
    // A url field strips ASCII blanks itself; other white space is left to the page.
    type(parts.url, '\u00A0https://example.test/basic.ics\u00A0');
    parts.enabled.checked = false;
    parts.enabled.dispatchEvent(new Event('change', { bubbles: true }));
    expect(t.page.editedCalendars[0]).toMatchObject({ name: '  Casa ', icalUrl: 'https://example.test/basic.ics', enabled: false });
    expect(parts.url.value).toBe('\u00A0https://example.test/basic.ics\u00A0');
  });

  it('picking a character moves the mark within the row, relabels the test button and shows the hint', async () => {
    const t = await openPage({ stored: { calendars: [calendar({ id: 'a' }), calendar({ id: 'b' })] } });
    const [first, second] = t.rows().map(rowParts);
    click(first.picker.find((b) => b.dataset.char === 'plane'));
    expect(t.page.editedCalendars.map((c) => c.character)).toEqual(['plane', 'cat']);
    expect(rowParts(t.rows()[0]).selected).toEqual(['plane']);
    expect(rowParts(t.rows()[1]).selected).toEqual(['cat']);
    expect(first.test.textContent).toBe('Prova ✈️');
    expect(first.result.textContent).toBe(settingsIo.characterTable.plane.hint);
    expect(second.result.textContent).toBe('');
  });

  it('lays out the picker in order with emoji, label and id', async () => {
    const t = await openPage({ stored: { calendars: [calendar()] } });
    const { picker, remove, verify } = rowParts(t.rows()[0]);
    expect(picker.map((b) => [b.dataset.char, b.textContent, b.title])).toEqual(
      characterProfiles.map(({ id, emoji, label }) => [id, emoji, label]),
    );
    expect([remove.textContent, remove.title]).toEqual(['🗑️', 'Rimuovi calendario']);
    expect(verify.textContent).toBe('Verifica');
  });

  it.each([
    ['a disabled calendar', calendar({ enabled: false, character: 'train' }), 'train'],
    ['a calendar without address', calendar({ icalUrl: '', character: 'snail' }), 'snail'],
  ])('the test button plays the row character for %s', async (_, stored, character) => {
    const t = await openPage({ stored: { calendars: [stored] } });
    click(rowParts(t.rows()[0]).test);
    await settle();
    expect(t.fake.callsOf('emit', 'demo-flight').map((c) => c.args)).toEqual([{ character }]);
  });

  it('the test button of a never-saved calendar plays its current character', async () => {
    const t = await openPage();
    click(t.$('#add-calendar'));
    const parts = rowParts(t.rows()[0]);
    click(parts.picker.find((b) => b.dataset.char === 'cat'));
    click(parts.test);
    click(t.$('#test-flight'));
    await settle();
    expect(t.fake.callsOf('emit', 'demo-flight').map((c) => c.args)).toEqual([{ character: 'cat' }, null]);
  });

  it('a failed test flight reaches only the console', async () => {
    const t = await openPage();
    globalThis.__host = { ...globalThis.__host, emit: async () => { throw 'nessuna pagina'; } };
    click(t.$('#test-flight'));
    await settle();
    expect(t.logger.error).toHaveBeenCalledTimes(1);
  });

  it('puts names and addresses into fields as values, never as markup', async () => {
    const name = '<img src=x onerror="globalThis.pwned=1">';
    const icalUrl = 'https://x.test/"><b>bold</b>';
    const t = await openPage({ stored: { calendars: [calendar({ name, icalUrl })] } });
    const row = t.rows()[0];
    expect(rowParts(row).name.value).toBe(name);
    expect(rowParts(row).url.value).toBe(icalUrl);
    expect(row.querySelector('img, b')).toBeNull();
    expect(globalThis.pwned).toBeUndefined();
  });

  it('builds the row of an unknown character with the UFO on its test button and no mark', async () => {
    const t = await openPage({ stored: { calendars: [calendar({ character: 'dragon' })] } });
    const parts = rowParts(t.rows()[0]);
    expect(parts.selected).toEqual([]);
    expect(parts.test.textContent).toBe('Prova 🛸');
    click(parts.test);
    await settle();
    expect(t.fake.callsOf('emit', 'demo-flight')[0].args).toEqual({ character: 'dragon' });
  });
});

describe('verification', () => {
  async function verifyWith({ icalUrl = GOOD_URL, reply, events = [], setup } = {}) {
    const t = await openPage({
      stored: { calendars: [calendar({ icalUrl })] },
      setup: (fake) => {
        if (reply !== undefined) fake.command('fetch_ical', async () => (typeof reply === 'function' ? reply() : reply));
        setup?.(fake);
      },
    });
    t.feedEvents.push(...events);
    const parts = rowParts(t.rows()[0]);
    const toggles = [];
    new MutationObserver((records) => toggles.push(...records)).observe(parts.verify, { attributes: true, attributeFilter: ['disabled'] });
    click(parts.verify);
    await settle();
    await settle();
    return { ...t, parts, toggles, downloads: t.fake.callsOf('invoke', 'fetch_ical') };
  }

  it.each([
    ['an empty address', '', "Inserisci prima l'URL iCal."],
    ['a blank address', '  \t ', "Inserisci prima l'URL iCal."],
    ['a sharing link', 'https://calendar.google.com/calendar/u/0?cid=YWJj', SHARING],
    ['an embeddable page', 'https://calendar.google.com/calendar/embed?src=a', EMBED],
    ['a public address', 'https://calendar.google.com/calendar/ical/a/public/basic.ics', PUBLIC],
    ['both "cid=" and "/public/"', 'https://calendar.google.com/calendar/ical/a/public/basic.ics?cid=1', SHARING],
  ])('%s: shows its text, downloads nothing, never disables the button', async (_, icalUrl, text) => {
    const t = await verifyWith({ icalUrl });
    expect(t.parts.result.textContent).toBe(text);
    expect(t.downloads).toHaveLength(0);
    expect(t.toggles).toHaveLength(0);
    expect(t.parts.verify.disabled).toBe(false);
  });

  it('downloads an address that holds /EMBED only in capitals, trimmed', async () => {
    const icalUrl = '  https://calendar.google.com/calendar/EMBED/private-1/basic.ics ';
    const t = await verifyWith({ icalUrl });
    expect(t.downloads.map((c) => c.args)).toEqual([{ url: icalUrl.trim() }]);
    expect(t.parts.result.textContent).toBe('Feed valido, ma nessun evento nei prossimi 7 giorni.');
  });

  it.each([
    ['blank lines before the header', '\r\n\n   BEGIN:VCALENDAR\r\nEND:VCALENDAR', true],
    ['a byte-order mark', '\uFEFFBEGIN:VCALENDAR\r\nEND:VCALENDAR', true],
    ['the header in lower case', '\r\nbegin:vcalendar\r\nend:vcalendar', false],
    ['a web page', '<!DOCTYPE html><html></html>', false],
    ['an empty body', '', false],
  ])('a reply with %s passes: %s', async (_, reply, passes) => {
    const t = await verifyWith({ reply });
    expect(t.parts.result.textContent).toBe(passes ? 'Feed valido, ma nessun evento nei prossimi 7 giorni.' : NOT_A_FEED);
    expect(t.parseEvents).toHaveBeenCalledTimes(passes ? 1 : 0);
    expect(t.parts.verify.disabled).toBe(false);
  });

  it('reads the feed from the click to seven days later', async () => {
    const t = await verifyWith();
    expect(t.parseEvents).toHaveBeenCalledWith(FEED, NOW, NOW + WEEK);
  });

  const at = (h, m, day = 4) => new Date(2024, 0, day, h, m).getTime();
  it.each([
    ['one event', [{ title: 'Standup', start: at(9, 5), link: null }], '✓ 1 eventi in 7 giorni. Primo: «Standup» gio 09:05'],
    [
      'a first event with a link',
      [
        { title: 'Standup', start: at(9, 5), link: 'https://meet.google.com/abc-defg-hij' },
        { title: 'Retro', start: at(16, 30, 5), link: null },
      ],
      '✓ 2 eventi in 7 giorni. Primo: «Standup» gio 09:05 (link call ✓)',
    ],
    [
      'an event that began a minute before the click',
      [
        { title: 'Già iniziata', start: NOW - 60_000, link: 'https://zoom.us/j/1' },
        { title: 'Demo', start: at(14, 0, 8), link: null },
      ],
      '✓ 1 eventi in 7 giorni. Primo: «Demo» lun 14:00',
    ],
    ['no event in the span', [{ title: 'Lontana', start: NOW + WEEK + 1, link: null }], 'Feed valido, ma nessun evento nei prossimi 7 giorni.'],
  ])('%s', async (_, events, text) => {
    const t = await verifyWith({ events });
    expect(t.parts.result.textContent).toBe(text);
  });

  it.each([
    ['a rejected download', { setup: (fake) => fake.fail('invoke.fetch_ical', 'HTTP 404 Not Found') }, 'Errore: HTTP 404 Not Found'],
    [
      'an address with another scheme',
      {
        icalUrl: 'webcal://calendar.google.com/calendar/ical/a/private-1/basic.ics',
        setup: (fake) => fake.command('fetch_ical', async ({ url }) => {
          if (!url.startsWith('https://') && !url.startsWith('http://')) throw 'URL non valido: deve iniziare con https://';
          return FEED;
        }),
      },
      'Errore: URL non valido: deve iniziare con https://',
    ],
  ])('%s shows "Errore: " with the host text', async (_, options, text) => {
    const t = await verifyWith(options);
    expect(t.parts.result.textContent).toBe(text);
    expect(t.parts.verify.disabled).toBe(false);
  });

  it('a reader failure shows "Errore: " with its message', async () => {
    const t = await openPage({ stored: { calendars: [calendar()] }, io: { parseEvents: () => { throw new Error('riga illeggibile'); } } });
    const parts = rowParts(t.rows()[0]);
    await t.page.verifyCalendar(t.page.editedCalendars[0], parts.verify, parts.result);
    expect(parts.result.textContent).toBe('Errore: riga illeggibile');
    expect(parts.verify.disabled).toBe(false);
  });

  it.each([
    ['its events', () => [{ id: 'x', title: 'Standup', start: NOW + 3_600_000, link: null }], '✓ 1 eventi in 7 giorni. Primo: «Standup» gio 09:00'],
    ['its failure as "Errore: "', () => { throw new Error('riga illeggibile'); }, 'Errore: riga illeggibile'],
  ])('a reader in a worker answers later; the line shows %s', async (_, answer, text) => {
    const asked = [];
    const readEvents = createWorkerReader(() => createFakeWorker((scope) => serveReadRequests(scope, (...args) => {
      asked.push(args);
      return answer();
    })));
    const t = await openPage({ stored: { calendars: [calendar()] }, readEvents });
    const parts = rowParts(t.rows()[0]);
    await t.page.verifyCalendar(t.page.editedCalendars[0], parts.verify, parts.result);
    expect(asked).toEqual([[FEED, NOW, NOW + WEEK]]);
    expect(parts.result.textContent).toBe(text);
    expect(parts.verify.disabled).toBe(false);
    expect(t.parseEvents).not.toHaveBeenCalled();
  });

  it('disables only its own button while it runs and writes the running text', async () => {
    let answer;
    const t = await openPage({
      stored: { calendars: [calendar({ id: 'a' }), calendar({ id: 'b' })] },
      setup: (fake) => fake.command('fetch_ical', () => new Promise((resolve) => { answer = resolve; })),
    });
    const [first, second] = t.rows().map(rowParts);
    click(first.verify);
    await settle();
    expect(first.verify.disabled).toBe(true);
    expect(first.result.textContent).toBe('Verifica in corso…');
    expect(second.verify.disabled).toBe(false);
    expect(t.$('#save').disabled).toBe(false);
    answer(FEED);
    await settle();
    expect(first.verify.disabled).toBe(false);
    expect(first.result.textContent).toBe('Feed valido, ma nessun evento nei prossimi 7 giorni.');
    expect(second.result.textContent).toBe('');
  });
});

describe('collectSettings', () => {
  it('trims names and addresses, names blank ones "Calendario" and keeps extra calendar keys', async () => {
    const t = await openPage({
      stored: {
        calendars: [
          calendar({ id: 'a', name: '  Lavoro  ', icalUrl: `  ${GOOD_URL}\n`, color: 'verde' }),
          calendar({ id: 'b', name: '   ', icalUrl: '', enabled: false }),
          { id: 'c', character: 'plane' },
        ],
        theme: 'scuro',
      },
    });
    expect(t.page.collectSettings()).toEqual({
      calendars: [
        { id: 'a', name: 'Lavoro', icalUrl: GOOD_URL, character: 'cat', enabled: true, color: 'verde' },
        { id: 'b', name: 'Calendario', icalUrl: '', character: 'cat', enabled: false },
        { id: 'c', name: 'Calendario', icalUrl: '', character: 'plane' },
      ],
      reminders: [10, 5, 1],
      soundEnabled: true,
      escalationEnabled: true,
      speedFactor: 1,
    });
    // The page keeps showing what the user typed.
    expect(t.page.editedCalendars[1].name).toBe('   ');
  });

  it.each([
    [[], [10, 5, 1]],
    [[30], [30]],
    [[1, 30], [30, 1]],
    [[30, 10, 5, 1], [30, 10, 5, 1]],
  ])('ticked %j gives reminders %j', async (ticked, reminders) => {
    const t = await openPage();
    for (const n of [30, 10, 5, 1]) t.$(`#reminder-${n}`).checked = ticked.includes(n);
    expect(t.page.selectedReminders()).toEqual(ticked.length ? reminders : []);
    expect(t.page.collectSettings().reminders).toEqual(reminders);
  });

  it('drops stored lead times that no box offers', async () => {
    const t = await openPage({ stored: { reminders: [30, 15, 2] } });
    expect(t.page.collectSettings().reminders).toEqual([30]);
  });

  it.each([
    ['1.4', 1.4], ['1', 1], ['0.7', 0.7], ['abc', 1], ['0', 1],
  ])('speed option value %j gives %j', async (value, speedFactor) => {
    const t = await openPage();
    const speed = t.$('#speed');
    speed.options[0].value = value;
    speed.selectedIndex = 0;
    expect(t.page.collectSettings().speedFactor).toBe(speedFactor);
  });

  it('takes sound and escalation from their boxes', async () => {
    const t = await openPage();
    t.$('#sound').checked = false;
    expect(t.page.collectSettings()).toMatchObject({ soundEnabled: false, escalationEnabled: true });
  });
});

describe('text that cannot become JSON', () => {
  it('a lone surrogate in a name and an address still saves, each lone half as U+FFFD', async () => {
    const t = await openPage({ stored: { calendars: [calendar()] }, bridged: true });
    const row = rowParts(t.rows()[0]);
    type(row.name, 'Caff\ud83d è');
    type(row.url, `${GOOD_URL}\udc00`);
    click(t.$('#save'));
    await settle();
    expect(t.logger.error).not.toHaveBeenCalled();
    expect(t.$('#save-result').textContent).toBe(CONFIRMATION);
    expect(t.saved().calendars[0]).toEqual(calendar({ name: 'Caff\ufffd è', icalUrl: `${GOOD_URL}\ufffd` }));
    expect(t.fake.callsOf('emit', 'settings-changed')).toHaveLength(1);
    // The page keeps what was typed; only what leaves it is mended.
    expect(t.page.editedCalendars[0].name).toBe('Caff\ud83d è');
  });

  it('a lone surrogate in an address reaches the download mended', async () => {
    const t = await openPage({ stored: { calendars: [calendar({ icalUrl: `${GOOD_URL}\ud800` })] }, bridged: true });
    const row = rowParts(t.rows()[0]);
    click(row.verify);
    await settle();
    expect(t.fake.callsOf('invoke', 'fetch_ical').map((c) => c.args)).toEqual([{ url: `${GOOD_URL}\ufffd` }]);
    expect(row.result.textContent).toBe('Feed valido, ma nessun evento nei prossimi 7 giorni.');
  });
});

describe('save', () => {
  it('stores the form, tells the other pages and confirms, with the button marked busy meanwhile', async () => {
    const t = await openPage({ stored: { calendars: [calendar()], speedFactor: 3, legacy: 1 } });
    click(t.$('#save'));
    // Busy, yet still taking presses: one made now is remembered.
    expect(t.$('#save').getAttribute('aria-busy')).toBe('true');
    expect(t.$('#save').disabled).toBe(false);
    await settle();
    expect(t.$('#save').getAttribute('aria-busy')).toBeNull();
    expect(t.$('#save').disabled).toBe(false);
    expect(t.saved()).toEqual({
      calendars: [calendar()], reminders: [10, 5, 1], soundEnabled: true, escalationEnabled: true, speedFactor: 1,
    });
    expect(t.fake.callsOf('emit', 'settings-changed').map((c) => c.args)).toEqual([null]);
    expect(t.$('#save-result').textContent).toBe(CONFIRMATION);
  });

  it('takes the form as it was when the button was pressed', async () => {
    const t = await openPage({ stored: { calendars: [calendar()] } });
    click(t.$('#save'));
    type(rowParts(t.rows()[0]).name, 'Cambiato');
    t.$('#sound').checked = false;
    await settle();
    expect(t.saved().calendars[0].name).toBe('Lavoro');
    expect(t.saved().soundEnabled).toBe(true);
  });

  it.each([true, false])('applies start at logon (ticked: %s) at every save, changed or not', async (ticked) => {
    const t = await openPage({ setup: (fake) => { fake.services.autostart.enabled = ticked; } });
    await t.page.handleSave();
    await t.page.handleSave();
    const op = ticked ? 'autostart.enable' : 'autostart.disable';
    expect(t.hostCalls().filter((n) => n === 'autostart.enable' || n === 'autostart.disable')).toEqual([op, op]);
    expect(t.fake.services.autostart.enabled).toBe(ticked);
  });

  it('still confirms when the start-at-logon change fails', async () => {
    const t = await openPage({ setup: (fake) => fake.fail('autostart.disable', 'accesso negato') });
    await t.page.handleSave();
    expect(t.logger.error).toHaveBeenCalledWith('Configurazione autostart fallita', 'accesso negato');
    expect(t.fake.callsOf('emit', 'settings-changed')).toHaveLength(1);
    expect(t.$('#save-result').textContent).toBe(CONFIRMATION);
  });

  it('after a failed store write shows the failure on the save line, skips the rest and enables the button again', async () => {
    const t = await openPage();
    t.fake.fail('store.save', 'disco pieno');
    await t.page.handleSave();
    expect(t.$('#save-result').textContent).toBe(SAVE_FAILED);
    expect(t.hostCalls()).not.toContain('autostart.disable');
    expect(t.fake.callsOf('emit', 'settings-changed')).toHaveLength(0);
    expect(t.$('#save').disabled).toBe(false);
    expect(t.logger.error).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the write', 'store.save'],
    ['the open', 'store.load'],
    ['the set', 'store.set'],
  ])('shows the failure of %s in Italian, never the host\'s text with the address in it', async (_, operation) => {
    const t = await openPage({ stored: { calendars: [calendar()] } });
    t.fake.fail(operation, `store file settings.json could not be written (${GOOD_URL})`);
    await t.page.handleSave();
    expect(t.$('#save-result').textContent).toBe(SAVE_FAILED);
    expect(t.$('#save-result').textContent).not.toContain('private');
  });

  it('keeps a failure in view past an earlier confirmation\'s timer, and a later save that reaches the store replaces it', async () => {
    const t = await openPage();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await t.page.handleSave();
    expect(t.$('#save-result').textContent).toBe(CONFIRMATION);
    t.fake.fail('store.save', 'disco pieno');
    vi.advanceTimersByTime(1000);
    await t.page.handleSave();
    vi.advanceTimersByTime(5000);
    expect(t.$('#save-result').textContent).toBe(SAVE_FAILED);

    t.fake.clearFailure('store.save');
    await t.page.handleSave();
    expect(t.$('#save-result').textContent).toBe(CONFIRMATION);
    vi.advanceTimersByTime(3000);
    expect(t.$('#save-result').textContent).toBe('');
  });

  it('drops a shown failure when the next save reaches the store but goes unconfirmed', async () => {
    const t = await openPage();
    t.fake.fail('store.save', 'disco pieno');
    await t.page.handleSave();
    t.fake.clearFailure('store.save');
    globalThis.__host = { ...globalThis.__host, emit: async () => { throw 'bus chiuso'; } };
    await t.page.handleSave();
    expect(t.$('#save-result').textContent).toBe('');
  });

  it.each([
    // [box at the save, registered before, failing change, box after]
    ['enable', false, 'autostart.enable', false],
    ['enable over an entry already there', true, 'autostart.enable', true],
    ['disable', true, 'autostart.disable', true],
  ])('after a failed %s the start-at-logon box shows the registration as it is', async (_, registered, failing, after) => {
    const t = await openPage({ setup: (fake) => { fake.services.autostart.enabled = registered; } });
    t.$('#autostart').checked = failing === 'autostart.enable';
    t.fake.fail(failing, 'cartella di sola lettura');
    await t.page.handleSave();
    expect(t.$('#autostart').checked).toBe(after);
    expect(t.logger.error).toHaveBeenCalledWith('Configurazione autostart fallita', 'cartella di sola lettura');
    expect(t.$('#save-result').textContent).toBe(CONFIRMATION);
  });

  it('unticks the start-at-logon box when neither the change nor the query answers', async () => {
    const t = await openPage({ setup: (fake) => { fake.services.autostart.enabled = true; } });
    t.$('#autostart').checked = false;
    t.fake.fail('autostart.disable', 'negato');
    t.fake.fail('autostart.is_enabled', 'negato');
    await t.page.handleSave();
    expect(t.$('#autostart').checked).toBe(false);
  });

  it('does not confirm when "settings-changed" cannot be sent', async () => {
    const t = await openPage();
    globalThis.__host = { ...globalThis.__host, emit: async () => { throw 'bus chiuso'; } };
    await t.page.handleSave();
    expect(t.saved().reminders).toEqual([10, 5, 1]);
    expect(t.hostCalls()).toContain('autostart.disable');
    expect(t.$('#save-result').textContent).toBe('');
    expect(t.$('#save').disabled).toBe(false);
  });

  it('empties the confirmation 3 s after the first of two saves less than 3 s apart', async () => {
    const t = await openPage();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await t.page.handleSave();
    vi.advanceTimersByTime(2000);
    await t.page.handleSave();
    expect(t.$('#save-result').textContent).toBe(CONFIRMATION);
    vi.advanceTimersByTime(999);
    expect(t.$('#save-result').textContent).toBe(CONFIRMATION);
    vi.advanceTimersByTime(1);
    expect(t.$('#save-result').textContent).toBe('');
    vi.advanceTimersByTime(3000);
    expect(t.$('#save-result').textContent).toBe('');
  });

  it('a burst of edits, each saved at once, ends with the last one in the store, then confirms', async () => {
    const t = await openPage({ stored: { calendars: [calendar()] } });
    const name = rowParts(t.rows()[0]).name;
    for (let i = 1; i <= 20; i += 1) {
      type(name, `burst-${i}`);
      press(t.$('#save'));
    }
    await settle();
    expect(t.saved().calendars[0].name).toBe('burst-20');
    expect(t.$('#save-result').textContent).toBe(CONFIRMATION);
    // The save under way when the clicks came, and one more for all of them.
    expect(t.fake.callsOf('call', 'store.save')).toHaveLength(2);
    expect(t.$('#save').getAttribute('aria-busy')).toBeNull();
  });

  /** Holds each store write until `release()`; `waiting()` counts the writes held. */
  function holdStoreWrites() {
    const bridge = globalThis.__host;
    const held = [];
    globalThis.__host = {
      ...bridge,
      call: async (service, operation, args) => {
        if (`${service}.${operation}` === 'store.save') await new Promise((resolve) => held.push(resolve));
        return bridge.call(service, operation, args);
      },
    };
    return {
      waiting: () => held.length,
      release: async () => { held.shift()(); await settle(); },
    };
  }

  it('confirms only once the store holds the form as last saved, not when an earlier save ends', async () => {
    const t = await openPage({ stored: { calendars: [calendar()] } });
    const writes = holdStoreWrites();
    const name = rowParts(t.rows()[0]).name;
    press(t.$('#save'));
    await settle();
    expect(writes.waiting()).toBe(1);
    expect(t.$('#save').getAttribute('aria-busy')).toBe('true');
    type(name, 'Secondo');
    press(t.$('#save'));
    type(name, 'Terzo');
    t.$('#sound').checked = false;
    press(t.$('#save'));

    await writes.release();
    expect(t.saved().calendars[0].name).toBe('Lavoro');
    expect(t.$('#save-result').textContent).toBe('');
    expect(writes.waiting()).toBe(1);
    expect(t.$('#save').getAttribute('aria-busy')).toBe('true');

    await writes.release();
    expect(t.saved()).toMatchObject({ calendars: [{ name: 'Terzo' }], soundEnabled: false });
    expect(t.$('#save-result').textContent).toBe(CONFIRMATION);
    expect(writes.waiting()).toBe(0);
    expect(t.fake.callsOf('emit', 'settings-changed')).toHaveLength(2);
    expect(t.$('#save').getAttribute('aria-busy')).toBeNull();
  });

  it.each([
    ['the save under way fails and the one after it is written', 'first', CONFIRMATION, 'Dopo'],
    ['the save under way is written and the one after it fails', 'second', SAVE_FAILED, 'Lavoro'],
  ])('a failure is shown as ever: %s', async (_, failing, line, stored) => {
    const t = await openPage({ stored: { calendars: [calendar()] } });
    const writes = holdStoreWrites();
    if (failing === 'first') t.fake.fail('store.save', 'disco pieno');
    press(t.$('#save'));
    await settle();
    type(rowParts(t.rows()[0]).name, 'Dopo');
    press(t.$('#save'));
    await writes.release();
    if (failing === 'first') t.fake.clearFailure('store.save'); else t.fake.fail('store.save', 'disco pieno');
    await writes.release();
    expect(t.$('#save-result').textContent).toBe(line);
    expect(t.saved().calendars[0].name).toBe(stored);
    expect(t.$('#save').getAttribute('aria-busy')).toBeNull();
  });

  it('a press during a save is answered once the save it asked for has run', async () => {
    const t = await openPage({ stored: { calendars: [calendar()] } });
    const first = t.page.handleSave();
    type(rowParts(t.rows()[0]).name, 'Poi');
    await t.page.handleSave();
    expect(t.saved().calendars[0].name).toBe('Poi');
    await first;
    expect(t.$('#save-result').textContent).toBe(CONFIRMATION);
  });

  it('leaves the page as it was: a blank name stays blank, unticked boxes stay unticked', async () => {
    const t = await openPage({ stored: { calendars: [calendar({ name: '' })] } });
    for (const n of [30, 10, 5, 1]) t.$(`#reminder-${n}`).checked = false;
    await t.page.handleSave();
    expect(t.saved().calendars[0].name).toBe('Calendario');
    expect(t.saved().reminders).toEqual([10, 5, 1]);
    expect(rowParts(t.rows()[0]).name.value).toBe('');
    expect(t.page.editedCalendars[0].name).toBe('');
    expect([30, 10, 5, 1].some((n) => t.$(`#reminder-${n}`).checked)).toBe(false);
  });
});
