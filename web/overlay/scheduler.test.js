import { describe, it, expect } from 'vitest';
import {
  stageForLead, findDueReminder, reminderKey, mergeEventLists, agendaAfter, usableCalendars,
  demoCharacterOf, demoStageFor, refreshFailureLine, isOn, dueReminders, remindersToShow,
  keptUntil, shownUntil, isFinalScene, givesWayToFinalAlarm,
} from './scheduler.js';

const ev = (id, start, extra = {}) => ({ id, title: id, start, link: null, ...extra });

describe('stageForLead', () => {
  it.each([
    [30, 'flyby'], [10, 'flyby'], [8, 'flyby'], [7.5, 'flyby'], [7, 'hover'], [5, 'hover'],
    [1.5, 'hover'], [1, 'abduction'], [0.5, 'abduction'], [0, 'abduction'], [-3, 'abduction'],
  ])('escalation on: %s min gives %s', (lead, sceneStage) => {
    expect(stageForLead(lead, true)).toBe(sceneStage);
  });

  it.each([30, 10, 8, 7, 5, 1, 0])('escalation off: %s min gives flyby', (lead) => {
    expect(stageForLead(lead, false)).toBe('flyby');
  });

  it.each([
    [false, 'flyby'], [null, 'flyby'], [0, 'flyby'], ['', 'flyby'],
    [true, 'abduction'], ['no', 'abduction'], [1, 'abduction'], [undefined, 'abduction'],
  ])('escalation read loosely: %j', (value, sceneStage) => {
    expect(stageForLead(1, value)).toBe(sceneStage);
    expect(isOn(value)).toBe(sceneStage === 'abduction');
  });
});

describe('findDueReminder', () => {
  const start = 1_000_000_000;
  const event = ev('a-1', start);
  const due10 = start - 10 * 60_000;

  it.each([
    ['exactly at the due time', 0, true],
    ['just inside the window', 59_999, true],
    ['exactly 60,000 ms after the due time', 60_000, false],
    ['1 ms before the due time', -1, false],
  ])('%s', (_label, offset, shown) => {
    const due = findDueReminder([event], [10], new Set(), due10 + offset);
    expect(due === null ? null : due.key).toBe(shown ? 'a-1@10' : null);
  });

  it('skips a fired reminder and moves on to the next pair', () => {
    const fired = new Set(['a-1@10']);
    // 10 and 9.5 minutes: both windows hold this instant.
    expect(findDueReminder([event], [10, 9.5], fired, due10 + 40_000))
      .toEqual({ event, lead: 9.5, key: 'a-1@9.5' });
  });

  it('tests lead times in stored order within one event', () => {
    expect(findDueReminder([event], [9.5, 10], new Set(), due10 + 40_000).lead).toBe(9.5);
  });

  it('takes events in list order before lead times', () => {
    const later = ev('b-1', start + 5 * 60_000);
    // At this instant "later" is due for 15 and "event" for 10.
    const due = findDueReminder([event, later], [15, 10], new Set(), due10);
    expect(due.key).toBe('a-1@10');
  });

  it.each([['text', '10'], ['word', 'abc'], ['null', null], ['object', {}]])(
    'a lead time that is a %s never falls due', (_label, lead) => {
      for (const offset of [0, 30_000, 59_999]) {
        expect(findDueReminder([event], [lead], new Set(), due10 + offset)).toBeNull();
      }
    },
  );

  it('gives one key for a repeated lead time', () => {
    expect(reminderKey(event, 5)).toBe('a-1@5');
    expect(reminderKey(event, 0.5)).toBe('a-1@0.5');
  });
});

describe('dueReminders', () => {
  it('lists every open, unfired reminder in list then stored order, a repeated lead once', () => {
    const a = ev('a-1', 10 * 60_000);
    const b = ev('b-1', 11 * 60_000);
    const now = 5 * 60_000 + 30_000;
    const due = dueReminders([a, b], [5, 6, 5, 4.5, 'x'], new Set(['b-1@6']), now);
    expect(due.map((d) => d.key)).toEqual(['a-1@5', 'a-1@4.5']);
    expect(findDueReminder([a, b], [5, 6], new Set(), now).key).toBe('a-1@5');
  });
});

describe('keptUntil', () => {
  it.each([
    [10, 1_000_000],
    [1, 1_000_000],
    [0, 1_060_000],
    [-0.5, 1_090_000],
  ])('a %s-minute reminder is worth showing until %i', (lead, until) => {
    expect(keptUntil(ev('a-1', 1_000_000), lead)).toBe(until);
  });

  it.each([
    [1, 1_060_000],
    [0.5, 1_060_000],
    [-0.5, 1_090_000],
  ])('a %s-minute final alarm is worth showing until %i, a minute past its call\'s start', (lead, until) => {
    expect(keptUntil(ev('a-1', 1_000_000), lead, true)).toBe(until);
  });
});

describe('shownUntil', () => {
  it.each([
    [10, 1_060_000],
    [1, 1_060_000],
    [0, 1_060_000],
    [-2, 1_180_000],
  ])('a shown %s-minute reminder can be forgotten from %i, once neither its window nor a keep holds it', (lead, until) => {
    const event = ev('a-1', 1_000_000);
    expect(until).toBeGreaterThanOrEqual(keptUntil(event, lead, true));
    expect(until).toBeGreaterThanOrEqual(event.start - lead * 60_000 + 60_000);
    expect(shownUntil(event, lead)).toBe(until);
  });
});

describe('remindersToShow', () => {
  const start = 100 * 60_000;
  const call = ev('c-1', start);
  const keys = (...leads) => new Set(leads.map((lead) => reminderKey(call, lead)));
  // Kept reminders map their keys to until when they are worth showing.
  const keptFor = (event, ...leads) => new Map(leads.map((lead) => [reminderKey(event, lead), keptUntil(event, lead)]));
  const kept = (...leads) => keptFor(call, ...leads);
  const keptFinal = (lead) => new Map([[reminderKey(call, lead), keptUntil(call, lead, true)]]);
  const show = (leads, keptOnes, now, fired = new Set()) => remindersToShow([call], leads, fired, keptOnes, now)
    .map(({ key, superseded }) => [key, superseded]);

  it.each([
    ['nothing kept: the first open one in stored order', [5, 4.5], kept(), start - 4.5 * 60_000, [['c-1@5', []]]],
    ['a kept one whose window has closed, before the call starts', [10], kept(10), start - 60_000, [['c-1@10', []]]],
    ['a kept one as the call starts', [10], kept(10), start, []],
    ['a kept one of lead 0 while its window is still open', [0], kept(0), start + 59_999, [['c-1@0', []]]],
    ['a kept one of lead 0 once its window has closed', [0], kept(0), start + 60_000, []],
    ['two kept: the latest lead time, the other superseded', [10, 5], kept(10, 5), start - 60_000, [['c-1@5', ['c-1@10']]]],
    ['kept ones give way to the final card due now', [10, 5, 1], kept(10, 5), start - 30_000, [['c-1@1', ['c-1@10', 'c-1@5']]]],
    ['a lead time no longer set is not shown', [5], kept(10), start - 5 * 60_000 + 70_000, []],
    ['an open one not yet kept beside a kept one', [5, 4.5], kept(5), start - 4.5 * 60_000, [['c-1@4.5', ['c-1@5']]]],
    ['a kept final alarm 59,999 ms after its call started', [1], keptFinal(1), start + 59_999, [['c-1@1', []]]],
    ['a kept final alarm a minute after its call started', [1], keptFinal(1), start + 60_000, []],
  ])('%s', (_label, leads, keptOnes, now, expected) => {
    expect(show(leads, keptOnes, now)).toEqual(expected);
  });

  it('skips fired reminders, kept or not', () => {
    expect(show([10, 5], kept(10, 5), start - 60_000, keys(5))).toEqual([['c-1@10', []]]);
    expect(show([10, 5], kept(10, 5), start - 60_000, keys(10, 5))).toEqual([]);
  });

  it('gives one entry per call, the call that starts first first', () => {
    const soon = ev('s-1', start - 4 * 60_000);
    const later = ev('l-1', start);
    const keptOnes = new Map([...keptFor(later, 10), ...keptFor(soon, 5)]);
    const shows = remindersToShow([soon, later], [10, 5], new Set(), keptOnes, start - 5 * 60_000 - 10_000);
    expect(shows.map((s) => [s.event.id, s.lead])).toEqual([['s-1', 5], ['l-1', 10]]);
  });
});

describe('isFinalScene', () => {
  it.each([
    ['ufo', 'abduction', false, true],
    ['train', 'abduction', false, true],
    ['ufo', 'hover', false, false],
    ['plane', 'flyby', false, false],
    ['snail', 'abduction', false, false],
    ['snail', 'flyby', false, false],
    ['snail', 'flyby', true, true],
    ['cat', 'hover', true, true],
  ])('%s with stage %s, card shown %s: %s', (characterId, sceneStage, cardShown, final) => {
    expect(isFinalScene(characterId, sceneStage, cardShown)).toBe(final);
  });
});

describe('givesWayToFinalAlarm', () => {
  const now = 1_000_000;
  it.each([
    ['a crossing', 'train', 'flyby', false, now + 600_000, true],
    ['the snail\'s walk', 'snail', 'abduction', false, now + 600_000, true],
    ['a final card of a call yet to start', 'ufo', 'abduction', true, now + 1, false],
    ['a final card of a call starting now', 'ufo', 'abduction', true, now, true],
    ['a final card of a call started earlier', 'cat', 'abduction', true, now - 30_000, true],
    ['the snail\'s card of a started call', 'snail', 'hover', true, now - 1_000, true],
    ['a final scene with no start', 'train', 'abduction', false, undefined, false],
  ])('%s: %s', (_label, characterId, sceneStage, cardShown, callStart, gives) => {
    expect(givesWayToFinalAlarm(characterId, sceneStage, cardShown, callStart, now)).toBe(gives);
  });
});

describe('usableCalendars', () => {
  it('keeps enabled calendars with an address, in order, and skips malformed entries', () => {
    const cals = [
      { id: '1', enabled: true, icalUrl: 'https://a' },
      { id: '2', enabled: false, icalUrl: 'https://b' },
      { id: '3', enabled: true, icalUrl: '' },
      { id: '4', enabled: true },
      null,
      'text',
      { id: '5', enabled: 'yes', icalUrl: 'https://c' },
      { id: '6', enabled: true, icalUrl: 'http://d' },
    ];
    expect(usableCalendars(cals).map((c) => c.id)).toEqual(['1', '6']);
  });
});

describe('mergeEventLists', () => {
  it('keeps the first event of each id across calendars and sorts stably by start', () => {
    const a = [ev('x-1', 300, { character: 'cat' }), ev('y-1', 100, { character: 'cat' })];
    const b = [ev('z-1', 300, { character: 'train' }), ev('x-1', 300, { character: 'train' }),
      ev('w-1', 50, { character: 'train' })];
    const merged = mergeEventLists([a, b]);
    expect(merged.map((e) => [e.id, e.character])).toEqual([
      ['w-1', 'train'], ['y-1', 'cat'], ['x-1', 'cat'], ['z-1', 'train'],
    ]);
  });

  it('gives an empty list for no lists or empty ones', () => {
    expect(mergeEventLists([])).toEqual([]);
    expect(mergeEventLists([[], []])).toEqual([]);
  });
});

describe('agendaAfter', () => {
  const list = [ev('a', 10), ev('b', 10), ev('c', 20), ev('d', 30), ev('e', 40), ev('f', 50)];
  it.each([
    ['a', ['c', 'd', 'e']],
    ['b', ['c', 'd', 'e']],
    ['d', ['e', 'f']],
    ['e', ['f']],
    ['f', []],
  ])('after %s', (id, expected) => {
    const announced = list.find((e) => e.id === id);
    expect(agendaAfter(list, announced).map((e) => e.id)).toEqual(expected);
  });
});

describe('demo rules', () => {
  it.each([
    ['no calendars', [], 'ufo'],
    ['first enabled calendar, even without an address', [
      { enabled: false, character: 'train', icalUrl: 'https://a' },
      { enabled: true, character: 'cat', icalUrl: '' },
      { enabled: true, character: 'plane', icalUrl: 'https://b' },
    ], 'cat'],
    ['none enabled', [{ enabled: false, character: 'train' }], 'ufo'],
    ['first enabled has no character', [{ enabled: true }, { enabled: true, character: 'cat' }], 'ufo'],
    ['first enabled has a null character', [{ enabled: true, character: null }], 'ufo'],
    ['an unknown id is passed on', [{ enabled: true, character: 'dragon' }], 'dragon'],
  ])('demoCharacterOf: %s', (_label, calendars, expected) => {
    expect(demoCharacterOf(calendars)).toBe(expected);
  });

  it('rotates flyby, hover, abduction from the first request on', () => {
    expect([1, 2, 3, 4, 5, 6, 7].map(demoStageFor))
      .toEqual(['flyby', 'hover', 'abduction', 'flyby', 'hover', 'abduction', 'flyby']);
  });
});

describe('refreshFailureLine', () => {
  const url = 'https://calendar.example.com/ical/secret-token/basic.ics';
  const calendar = { name: 'Lavoro', icalUrl: url };

  it.each([
    ['a host text', 'HTTP 404 Not Found', 'Aggiornamento calendario «Lavoro» fallito: HTTP 404 Not Found'],
    ['an Error', new TypeError('bad feed'), 'Aggiornamento calendario «Lavoro» fallito: TypeError: bad feed'],
    ['a text that quotes the address', `cannot reach ${url} now`,
      'Aggiornamento calendario «Lavoro» fallito: cannot reach … now'],
    ['an Error that quotes the address', new Error(`${url} failed`),
      'Aggiornamento calendario «Lavoro» fallito: Error: … failed'],
  ])('%s', (_label, error, line) => {
    expect(refreshFailureLine(calendar, error)).toBe(line);
  });

  it('keeps the address out even when the name holds it', () => {
    expect(refreshFailureLine({ name: url, icalUrl: url }, 'x')).not.toContain(url);
  });
});
