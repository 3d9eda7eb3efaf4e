import { AsyncLocalStorage } from 'node:async_hooks';
import { afterEach, describe, expect, it } from 'vitest';
import { createFakeHost } from './test-support/fake-host.js';
import {
  characterIds, characterTable, defaultSettings, isOn, loadSettings, saveSettings,
} from './settings-model.js';
import * as settingsIo from './settings-io.js';

const FILE = 'settings.json';
const SECRET = 'https://calendar.example.com/calendar/ical/me%40example.com/private-5ecr3t/basic.ics';
const DEFAULTS = {
  calendars: [], reminders: [10, 5, 1], soundEnabled: true, escalationEnabled: true, speedFactor: 1,
};

/** A fake host whose store file holds `contents` (an object, or raw text when a string). */
function hostWith(contents, label = 'main') {
  const files = contents === undefined ? {} : {
    [FILE]: typeof contents === 'string' ? contents : JSON.stringify(contents),
  };
  const host = createFakeHost({ files });
  globalThis.__host = host.pageBridge(label);
  return host;
}

const writes = (host) => [...host.callsOf('call', 'store.set'), ...host.callsOf('call', 'store.save')];
const savedFile = (host) => JSON.parse(host.state.files[FILE]);
const codePoints = (text) => [...text].map((c) => c.codePointAt(0));

afterEach(() => { delete globalThis.__host; });

describe('constants', () => {
  it('defaultSettings holds the defaults in their order', () => {
    expect(defaultSettings).toEqual(DEFAULTS);
    expect(Object.keys(defaultSettings))
      .toEqual(['calendars', 'reminders', 'soundEnabled', 'escalationEnabled', 'speedFactor']);
  });

  it('defaultSettings is frozen all the way down', () => {
    expect(Object.isFrozen(defaultSettings)).toBe(true);
    expect(Object.isFrozen(defaultSettings.reminders)).toBe(true);
    expect(Object.isFrozen(defaultSettings.calendars)).toBe(true);
    expect(() => { defaultSettings.reminders.push(30); }).toThrow(TypeError);
    expect(() => { defaultSettings.calendars.push({}); }).toThrow(TypeError);
    expect(() => { defaultSettings.speedFactor = 2; }).toThrow(TypeError);
    expect(defaultSettings).toEqual(DEFAULTS);
  });

  it('characterIds lists the five characters in order', () => {
    expect(characterIds).toEqual(['ufo', 'train', 'cat', 'snail', 'plane']);
    expect(Object.keys(characterTable)).toEqual(characterIds);
  });

  it.each([
    ['ufo', [0x1f6f8], 'UFO'],
    ['train', [0x1f682], 'Trenino'],
    ['cat', [0x1f408], 'Gatto'],
    ['snail', [0x1f40c], 'Lumaca'],
    ['plane', [0x2708, 0xfe0f], 'Aereo QVRA'],
  ])('%s has the emoji %j and the label %s', (id, points, label) => {
    expect(codePoints(characterTable[id].emoji)).toEqual(points);
    expect(characterTable[id].label).toBe(label);
  });

  it.each([
    ['ufo', 'Attraversa lo schermo col banner della call; a 1 minuto ti \u00ababduce\u00bb col raggio traente.'],
    ['train', 'La locomotiva \u00e8 la prossima call, i vagoni il resto dell\u0027agenda. A 1 minuto il tabellone annuncia la partenza.'],
    ['cat', 'Cammina sul bordo dello schermo e a 1 minuto butta gi\u00f9 la notifica come un bicchiere. Se lo ignori, fa cadere altra roba.'],
    ['snail', 'Parte al primo promemoria e arriva al bordo destro esattamente all\u0027ora della call: la sua posizione \u00c8 il countdown.'],
    ['plane', 'L\u0027aereo aziendale coi colori sociali traina lo striscione della call; a 1 minuto ti consegna la carta d\u0027imbarco: gate 2, si parte.'],
  ])('%s has its hint, with plain apostrophes', (id, hint) => {
    expect(characterTable[id].hint).toBe(hint);
    expect(characterTable[id].hint).not.toMatch(/[\u2018\u2019]/);
  });

  it('the table cannot be changed by a caller', () => {
    expect(Object.isFrozen(characterTable.ufo)).toBe(true);
    expect(() => { characterTable.ufo.label = 'x'; }).toThrow(TypeError);
    expect(() => { characterIds.push('dog'); }).toThrow(TypeError);
  });

  it('settings-io hands out the same exports', () => {
    for (const name of ['loadSettings', 'saveSettings', 'defaultSettings', 'characterIds', 'characterTable', 'isOn']) {
      expect(settingsIo[name]).toBeDefined();
    }
    expect(settingsIo.isOn).toBe(isOn);
    expect(settingsIo.defaultSettings).toBe(defaultSettings);
  });
});

describe('isOn', () => {
  it.each([
    [false, false], [null, false], [0, false], [-0, false], ['', false],
    [true, true], [undefined, true], [1, true], ['false', true], ['0', true], [[], true], [{}, true],
  ])('isOn(%j) is %s', (value, on) => {
    expect(isOn(value)).toBe(on);
  });
});

describe('loadSettings repairs a stored object', () => {
  it.each([
    ['an empty object', {}, {}],
    ['speedFactor 0', { speedFactor: 0 }, { speedFactor: 1 }],
    ['speedFactor -1', { speedFactor: -1 }, { speedFactor: 1 }],
    ['speedFactor null', { speedFactor: null }, { speedFactor: 1 }],
    ['speedFactor as text', { speedFactor: '0.7' }, { speedFactor: 1 }],
    ['speedFactor true', { speedFactor: true }, { speedFactor: 1 }],
    ['speedFactor 0.7', { speedFactor: 0.7 }, { speedFactor: 0.7 }],
    ['speedFactor 1.4', { speedFactor: 1.4 }, { speedFactor: 1.4 }],
    ['reminders of any kind', { reminders: [30, 'x', -5] }, { reminders: [30, 'x', -5] }],
    ['reminders with repeats, ascending', { reminders: [1, 1, 30] }, { reminders: [1, 1, 30] }],
    ['reminders empty', { reminders: [] }, { reminders: [10, 5, 1] }],
    ['reminders null', { reminders: null }, { reminders: [10, 5, 1] }],
    ['reminders as text', { reminders: '10,5' }, { reminders: [10, 5, 1] }],
    ['reminders as number', { reminders: 5 }, { reminders: [10, 5, 1] }],
    ['calendars as text', { calendars: SECRET }, { calendars: [] }],
    ['calendars null', { calendars: null }, { calendars: [] }],
    ['calendars as object', { calendars: { id: 'cal-1' } }, { calendars: [] }],
    ['soundEnabled false', { soundEnabled: false }, { soundEnabled: false }],
    ['soundEnabled null', { soundEnabled: null }, { soundEnabled: null }],
    ['soundEnabled 0', { soundEnabled: 0 }, { soundEnabled: 0 }],
    ['escalationEnabled as text', { escalationEnabled: 'no' }, { escalationEnabled: 'no' }],
    ['escalationEnabled empty text', { escalationEnabled: '' }, { escalationEnabled: '' }],
    ['unknown keys', { theme: 'dark', extra: { a: [1, null] }, n: null },
      { theme: 'dark', extra: { a: [1, null] }, n: null }],
  ])('%s', async (_name, stored, changes) => {
    const host = hostWith({ settings: stored, icalUrl: SECRET });
    const settings = await loadSettings();
    expect(settings).toStrictEqual({ ...DEFAULTS, ...changes });
    expect(writes(host)).toEqual([]);
  });

  it('keeps calendar entries exactly as stored, odd ones included', async () => {
    const calendars = [
      { id: 'cal-1', name: 'Lavoro', icalUrl: `  ${SECRET} `, character: 'dragon', enabled: 'yes' },
      { name: 'senza id' },
      {},
      'not a calendar',
      null,
      7,
    ];
    hostWith({ settings: { calendars } });
    expect((await loadSettings()).calendars).toStrictEqual(calendars);
  });

  it('puts the known keys first, in the default order, then the unknown ones', async () => {
    hostWith({ settings: { zeta: 1, speedFactor: 0.7, calendars: [], alpha: 2 } });
    expect(Object.keys(await loadSettings()))
      .toEqual(['calendars', 'reminders', 'soundEnabled', 'escalationEnabled', 'speedFactor', 'zeta', 'alpha']);
  });

  it('keeps a key named __proto__ as a plain key', async () => {
    hostWith('{"settings":{"__proto__":{"speedFactor":3},"speedFactor":0.7}}');
    const settings = await loadSettings();
    expect(Object.getPrototypeOf(settings)).toBe(Object.prototype);
    expect(Object.prototype.hasOwnProperty.call(settings, '__proto__')).toBe(true);
    expect(settings.speedFactor).toBe(0.7);
  });

  it.each([
    ['a text', 'hello'],
    ['a number', 42],
    ['true', true],
    ['an array', [{ id: 'cal-1' }]],
  ])('a "settings" that is %s gives the defaults, with no migration', async (_name, stored) => {
    const host = hostWith({ settings: stored, icalUrl: SECRET });
    expect(await loadSettings()).toStrictEqual(DEFAULTS);
    expect(writes(host)).toEqual([]);
  });
});

describe('loadSettings without stored settings', () => {
  it('no file: the defaults, and nothing is written', async () => {
    const host = hostWith(undefined);
    expect(await loadSettings()).toStrictEqual(DEFAULTS);
    expect(writes(host)).toEqual([]);
    expect(host.state.files).toEqual({});
  });

  it.each([
    ['not JSON', '{"settings": {"speedFactor": 0.7'],
    ['empty', ''],
    ['a JSON array', '[{"settings":{}}]'],
    ['a JSON text', '"settings"'],
  ])('a corrupt file (%s): the defaults, and the file is left alone', async (_name, text) => {
    const host = hostWith(text);
    expect(await loadSettings()).toStrictEqual(DEFAULTS);
    expect(writes(host)).toEqual([]);
    expect(host.state.files[FILE]).toBe(text);
  });

  it.each([
    ['absent', {}],
    ['null', { settings: null }],
    ['false', { settings: false }],
    ['0', { settings: 0 }],
    ['empty text', { settings: '' }],
  ])('"settings" %s with no legacy "icalUrl": the defaults, nothing written', async (_name, file) => {
    const host = hostWith({ ...file, reminders: [30], soundEnabled: false });
    expect(await loadSettings()).toStrictEqual(DEFAULTS);
    expect(writes(host)).toEqual([]);
  });
});

describe('migration of the flat layout', () => {
  const calendar = (extra = {}) => ({
    id: 'cal-1', name: 'Principale', icalUrl: SECRET, character: 'ufo', enabled: true, ...extra,
  });

  it.each([
    ['an address without character', { icalUrl: SECRET },
      { calendars: [calendar()] }],
    ['an address with a character', { icalUrl: SECRET, character: 'snail' },
      { calendars: [calendar({ character: 'snail' })] }],
    ['a null character', { icalUrl: SECRET, character: null },
      { calendars: [calendar()] }],
    ['an unknown character, kept', { icalUrl: SECRET, character: 'dragon' },
      { calendars: [calendar({ character: 'dragon' })] }],
    ['an empty character, kept', { icalUrl: SECRET, character: '' },
      { calendars: [calendar({ character: '' })] }],
    ['an address with spaces, kept as stored', { icalUrl: ` ${SECRET}  ` },
      { calendars: [calendar({ icalUrl: ` ${SECRET}  ` })] }],
    ['"settings" null and an empty address', { settings: null, icalUrl: '' }, {}],
    ['an empty address with legacy switches', { icalUrl: '', soundEnabled: false, escalationEnabled: false },
      { soundEnabled: false, escalationEnabled: false }],
    ['a null address', { icalUrl: null, character: 'cat' }, {}],
    ['"settings" false', { settings: false, icalUrl: SECRET }, { calendars: [calendar()] }],
    ['"settings" 0', { settings: 0, icalUrl: SECRET }, { calendars: [calendar()] }],
    ['"settings" empty text', { settings: '', icalUrl: SECRET }, { calendars: [calendar()] }],
    ['legacy reminders', { icalUrl: SECRET, reminders: [30, 10] },
      { calendars: [calendar()], reminders: [30, 10] }],
    ['legacy reminders empty', { icalUrl: SECRET, reminders: [] }, { calendars: [calendar()] }],
    ['legacy reminders null', { icalUrl: '', reminders: null }, {}],
    ['legacy soundEnabled false', { icalUrl: SECRET, soundEnabled: false },
      { calendars: [calendar()], soundEnabled: false }],
    ['legacy switches null', { icalUrl: SECRET, soundEnabled: null, escalationEnabled: null },
      { calendars: [calendar()] }],
    ['legacy escalationEnabled false', { icalUrl: SECRET, escalationEnabled: false },
      { calendars: [calendar()], escalationEnabled: false }],
    ['a top-level speedFactor, not part of the old layout', { icalUrl: SECRET, speedFactor: 0.7 },
      { calendars: [calendar()] }],
  ])('%s', async (_name, legacy, changes) => {
    const host = hostWith(legacy);
    const expected = { ...DEFAULTS, ...changes };
    expect(await loadSettings()).toStrictEqual(expected);

    const { settings, ...rest } = savedFile(host);
    expect(settings).toStrictEqual(expected);
    // The old keys are never written or removed.
    const { settings: _old, ...legacyKeys } = legacy;
    expect(rest).toStrictEqual(legacyKeys);
    expect(host.callsOf('call', 'store.set').map((c) => c.args.key)).toEqual(['settings']);
    expect(host.callsOf('call', 'store.save')).toHaveLength(1);
  });

  it('"settings" an empty object: no migration even with a legacy address', async () => {
    const host = hostWith({ settings: {}, icalUrl: SECRET, reminders: [30] });
    expect(await loadSettings()).toStrictEqual(DEFAULTS);
    expect(writes(host)).toEqual([]);
  });

  it('runs once: the next load reads the migrated object', async () => {
    const host = hostWith({ icalUrl: SECRET, character: 'train' });
    const first = await loadSettings();
    const second = await loadSettings();
    expect(second).toStrictEqual(first);
    expect(host.callsOf('call', 'store.save')).toHaveLength(1);
  });

  it('two pages migrating at once end with one migration\'s file', async () => {
    const legacy = { icalUrl: SECRET, character: 'cat', reminders: [30, 5], soundEnabled: false };

    const single = hostWith(legacy);
    await loadSettings();
    const singleFile = savedFile(single);

    // Each page has its own bridge; the async context tells which page is calling.
    const host = createFakeHost({ files: { [FILE]: JSON.stringify(legacy) } });
    const page = new AsyncLocalStorage();
    const bridges = { main: host.pageBridge('main'), overlay: host.pageBridge('overlay') };
    globalThis.__host = new Proxy({}, { get: (_t, name) => bridges[page.getStore()][name] });

    const [fromMain, fromOverlay] = await Promise.all([
      page.run('main', () => loadSettings()),
      page.run('overlay', () => loadSettings()),
    ]);
    expect(fromMain).toStrictEqual(singleFile.settings);
    expect(fromOverlay).toStrictEqual(singleFile.settings);
    expect(savedFile(host)).toStrictEqual(singleFile);
    // Both read before either wrote, and both really did migrate.
    const order = host.state.calls.map((c) => `${c.label} ${c.name} ${c.args.key ?? ''}`.trim());
    const firstSet = order.findIndex((line) => line.endsWith('store.set settings'));
    expect(order.slice(0, firstSet)).toEqual(expect.arrayContaining(['main store.get icalUrl', 'overlay store.get icalUrl']));
    expect(host.callsOf('call', 'store.save').map((c) => c.label).sort()).toEqual(['main', 'overlay']);
  });

  it('a failed save rejects with the store\'s error; the object stays in the store', async () => {
    const host = hostWith({ icalUrl: SECRET });
    host.fail('store.save', 'Accesso negato: settings.json');
    const error = await loadSettings().then(() => null, (e) => e);
    expect(error).toBe('Accesso negato: settings.json');
    expect(String(error)).not.toContain('calendar.example.com');
    expect(JSON.parse(host.state.files[FILE])).toStrictEqual({ icalUrl: SECRET });

    // The other page, loading next, finds the migrated object and does not migrate again.
    globalThis.__host = host.pageBridge('overlay');
    const settings = await loadSettings();
    expect(settings).toStrictEqual({ ...DEFAULTS, calendars: [calendar()] });
    expect(host.callsOf('call', 'store.set')).toHaveLength(1);
  });

  it('a failed set rejects with the store\'s error', async () => {
    const host = hostWith({ icalUrl: SECRET });
    host.fail('store.set', 'store set failed');
    await expect(loadSettings()).rejects.toBe('store set failed');
    expect(host.callsOf('call', 'store.save')).toEqual([]);
  });
});

describe('loadSettings store failures', () => {
  it.each(['store.load', 'store.get'])('a failing %s rejects with the store\'s error', async (operation) => {
    const host = hostWith({ settings: { calendars: [{ icalUrl: SECRET }] } });
    host.fail(operation, 'store unavailable');
    const error = await loadSettings().then(() => null, (e) => e);
    expect(error).toBe('store unavailable');
    expect(String(error)).not.toContain(SECRET);
  });
});

describe('fresh results', () => {
  it('never hands out defaultSettings or a shared array', async () => {
    hostWith(undefined);
    const first = await loadSettings();
    expect(first).not.toBe(defaultSettings);
    expect(first.reminders).not.toBe(defaultSettings.reminders);
    expect(first.calendars).not.toBe(defaultSettings.calendars);
    first.reminders.push(30);
    first.calendars.push({ id: 'x' });
    first.speedFactor = 2;

    const second = await loadSettings();
    expect(second).toStrictEqual(DEFAULTS);
    expect(defaultSettings).toEqual(DEFAULTS);
  });

  it('a changed result does not reach the store', async () => {
    hostWith({ settings: { reminders: [30], calendars: [{ id: 'a' }] } });
    const first = await loadSettings();
    first.reminders.length = 0;
    first.calendars[0].id = 'b';
    expect(await loadSettings()).toStrictEqual({ ...DEFAULTS, reminders: [30], calendars: [{ id: 'a' }] });
  });
});

describe('saveSettings', () => {
  it('stores the object unchanged and writes the file; other keys stay', async () => {
    const host = hostWith({ icalUrl: 'legacy', theme: 'dark' });
    const given = { calendars: 'odd', reminders: [], soundEnabled: null, extra: 1 };
    await saveSettings(given);
    expect(savedFile(host)).toStrictEqual({ icalUrl: 'legacy', theme: 'dark', settings: given });
    expect(given).toStrictEqual({ calendars: 'odd', reminders: [], soundEnabled: null, extra: 1 });
    expect(host.state.files[FILE]).not.toMatch(/\n$/);
  });

  it('writes the file when there was none', async () => {
    const host = hostWith(undefined);
    const settings = { ...DEFAULTS, calendars: [{ id: 'cal-1', name: 'Lavoro', icalUrl: SECRET, character: 'cat', enabled: true }] };
    await saveSettings(settings);
    expect(savedFile(host)).toStrictEqual({ settings });
  });

  it('an object without speedFactor is saved so; the next load fills in 1', async () => {
    const host = hostWith(undefined);
    const { speedFactor: _s, ...withoutSpeed } = { ...DEFAULTS, reminders: [30, 10] };
    await saveSettings(withoutSpeed);
    expect(savedFile(host).settings).toStrictEqual(withoutSpeed);
    expect(await loadSettings()).toStrictEqual({ ...DEFAULTS, reminders: [30, 10] });
  });

  it('what one page saves, the other page loads', async () => {
    const host = hostWith({ settings: DEFAULTS });
    await saveSettings({ ...DEFAULTS, speedFactor: 1.4 });
    globalThis.__host = host.pageBridge('overlay');
    expect((await loadSettings()).speedFactor).toBe(1.4);
  });

  it('a failed write rejects with the store\'s error; the next load sees the new object', async () => {
    const host = hostWith({ settings: DEFAULTS });
    host.fail('store.save', 'Impossibile creare la cartella');
    const settings = { ...DEFAULTS, calendars: [{ id: 'cal-2', name: 'Casa', icalUrl: SECRET, character: 'plane', enabled: true }] };
    const error = await saveSettings(settings).then(() => null, (e) => e);
    expect(error).toBe('Impossibile creare la cartella');
    expect(String(error)).not.toContain(SECRET);
    expect(savedFile(host)).toStrictEqual({ settings: DEFAULTS });

    globalThis.__host = host.pageBridge('overlay');
    expect(await loadSettings()).toStrictEqual(settings);
  });

  it.each(['store.load', 'store.set'])('a failing %s rejects with the store\'s error', async (operation) => {
    const host = hostWith({ settings: DEFAULTS });
    host.fail(operation, 'store unavailable');
    await expect(saveSettings({ ...DEFAULTS, speedFactor: 0.7 })).rejects.toBe('store unavailable');
    expect(savedFile(host)).toStrictEqual({ settings: DEFAULTS });
  });
});
