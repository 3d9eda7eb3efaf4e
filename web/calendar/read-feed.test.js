import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import ICAL from 'ical.js';
import { parseEvents } from './read-feed.js';
import * as settingsIo from '../settings-io.js';
import { DAY, HOUR, MINUTE, calendar, isoStarts, romeZone, utcStamp, vevent } from './test-fixtures/feeds.js';

const T0 = Date.UTC(2025, 4, 12, 8, 0); // Monday 12 May 2025, 08:00 UTC
const everything = [-1e15, 1e15];

describe('parseEvents: the window', () => {
  const single = calendar(vevent('UID:single', `DTSTART:${utcStamp(T0)}`, 'SUMMARY:Chiamata'));
  // The same instant as an occurrence of a series that began years before (jumped to) and of one
  // that began the day before (walked).
  const oldSeries = calendar(vevent('UID:old', `DTSTART:${utcStamp(T0 - 700 * DAY)}`, 'RRULE:FREQ=DAILY'));
  const newSeries = calendar(vevent('UID:new', `DTSTART:${utcStamp(T0 - DAY)}`, 'RRULE:FREQ=DAILY'));

  it.each([
    ['single', single], ['old series', oldSeries], ['new series', newSeries],
  ])('%s: both bounds are inclusive, one millisecond outside is not', (_, text) => {
    const at = (from, to) => parseEvents(text, from, to).filter((e) => e.start === T0).length;
    expect(at(T0, T0 + HOUR)).toBe(1);
    expect(at(T0 - HOUR, T0)).toBe(1);
    expect(at(T0, T0)).toBe(1);
    expect(at(T0 + 1, T0 + HOUR)).toBe(0);
    expect(at(T0 - HOUR, T0 - 1)).toBe(0);
  });

  it('gives the record the callers read', () => {
    expect(parseEvents(single, T0 - HOUR, T0 + HOUR)).toEqual([
      { id: `single-${T0}`, title: 'Chiamata', start: T0, link: null },
    ]);
    // The pages' shared module leaves the reader to the worker.
    expect(settingsIo).not.toHaveProperty('parseEvents');
  });
});

describe('parseEvents: at most 1,000 occurrences from the window on', () => {
  const D0 = Date.UTC(2020, 0, 1, 9, 0);
  const occurrence = (i) => D0 + i * DAY;
  const dailyRules = ['FREQ=DAILY', 'FREQ=DAILY;BYHOUR=9', 'FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR,SA,SU'];

  it.each(dailyRules)('%s: a series that began more than 1,000 days before the window still gives its calls', (rule) => {
    const text = calendar(vevent('UID:d', `DTSTART:${utcStamp(D0)}`, `RRULE:${rule}`));
    expect(isoStarts(parseEvents(text, occurrence(1995), occurrence(2000)))).toEqual(
      [1995, 1996, 1997, 1998, 1999, 2000].map((i) => new Date(occurrence(i)).toISOString()));
    expect(parseEvents(text, Date.UTC(2025, 4, 1), Date.UTC(2025, 4, 2)).map((e) => e.start)).toEqual([Date.UTC(2025, 4, 1, 9)]);
  });

  it.each(['FREQ=MINUTELY', 'FREQ=MINUTELY;BYSECOND=0', 'FREQ=SECONDLY;INTERVAL=60'])(
    '%s: the first 1,000 occurrences from the window start, however far from DTSTART', (rule) => {
      const text = calendar(vevent('UID:m', `DTSTART:${utcStamp(D0)}`, `RRULE:${rule}`));
      const from = D0 + 90 * DAY + 30 * MINUTE;
      const found = parseEvents(text, from, from + DAY);
      expect(found.length).toBe(1000);
      expect(found[0].start).toBe(from);
      expect(found[999].start).toBe(from + 999 * MINUTE);
    });

  // [name, DTSTART, rule, window, [how many, first, last]]
  it.each([
    ['every second in a week: the first 1,000', '20250101T000000Z', 'FREQ=SECONDLY',
      [Date.UTC(2025, 4, 12), Date.UTC(2025, 4, 19)], [1000, Date.UTC(2025, 4, 12), Date.UTC(2025, 4, 12, 0, 16, 39)]],
    ['29 February yearly since 1604', '16040229T090000Z', 'FREQ=YEARLY', [Date.UTC(2028, 1, 28), Date.UTC(2028, 2, 2)],
      [1, Date.UTC(2028, 1, 29, 9), Date.UTC(2028, 1, 29, 9)]],
    ['29 February daily with a COUNT, from 1900', '19000101T090000Z', 'FREQ=DAILY;BYMONTH=2;BYMONTHDAY=29;COUNT=5',
      [Date.UTC(1900, 0, 1), Date.UTC(1925, 0, 1)], [5, Date.UTC(1900, 0, 1, 9), Date.UTC(1916, 1, 29, 9)]],
    ['months the interval never reaches', '20241119T091500Z', 'FREQ=MONTHLY;INTERVAL=2;BYMONTH=12,8',
      [Date.UTC(2025, 0, 1), Date.UTC(2025, 11, 31)], [0, undefined, undefined]],
  ])('%s', (_, dtstart, rule, window, expected) => {
    const text = calendar(vevent('UID:b', `DTSTART:${dtstart}`, `RRULE:${rule}`));
    const found = parseEvents(text, ...window).map((e) => e.start);
    expect([found.length, found[0], found.at(-1)]).toEqual(expected);
  });

  it('occurrences removed by EXDATE do not count', () => {
    const from = D0 + 90 * DAY;
    const text = calendar(vevent('UID:m', `DTSTART:${utcStamp(D0)}`, 'RRULE:FREQ=MINUTELY',
      `EXDATE:${utcStamp(from + MINUTE)},${utcStamp(from + 2 * MINUTE)}`));
    const found = parseEvents(text, from, from + DAY);
    expect(found.length).toBe(1000);
    expect(found[999].start).toBe(from + 1001 * MINUTE);
  });
});

describe('parseEvents: COUNT and UNTIL', () => {
  const D0 = Date.UTC(2020, 0, 6, 9, 0); // a Monday
  const week = (i) => D0 + i * 7 * DAY;

  it('COUNT=3 counts DTSTART: one entry for the third occurrence', () => {
    const text = calendar(vevent('UID:c3', `DTSTART:${utcStamp(D0)}`, 'RRULE:FREQ=WEEKLY;COUNT=3'));
    expect(parseEvents(text, week(2) - HOUR, week(3) + HOUR)).toEqual([
      { id: `c3-${week(2)}`, title: 'Meeting', start: week(2), link: null },
    ]);
  });

  it.each(['FREQ=WEEKLY;COUNT=200', 'FREQ=WEEKLY;BYHOUR=9;COUNT=200'])('%s: the 200th is the last', (rule) => {
    const text = calendar(vevent('UID:c', `DTSTART:${utcStamp(D0)}`, `RRULE:${rule}`));
    expect(parseEvents(text, week(199) - HOUR, week(201) + HOUR).map((e) => e.start)).toEqual([week(199)]);
  });

  it.each([
    ['UTC instant', `UNTIL=${utcStamp(week(150))}`],
    ['date', `UNTIL=${utcStamp(week(150)).slice(0, 8)}`],
  ])('UNTIL as %s is inclusive', (_, until) => {
    for (const rule of [`FREQ=WEEKLY;${until}`, `FREQ=WEEKLY;BYHOUR=9;${until}`]) {
      const text = calendar(vevent('UID:u', `DTSTART:${utcStamp(D0)}`, `RRULE:${rule}`));
      expect(parseEvents(text, week(149) - HOUR, week(152)).map((e) => e.start)).toEqual([week(149), week(150)]);
    }
  });
});

describe('parseEvents: changed instances', () => {
  const D0 = Date.UTC(2025, 3, 7, 9, 0); // Monday 7 April 2025
  const old = D0 + 5 * 7 * DAY;
  const moved = old + 2 * HOUR;
  const master = (...extra) => vevent('UID:weekly', `DTSTART:${utcStamp(D0)}`, 'RRULE:FREQ=WEEKLY',
    'SUMMARY:Sync', 'LOCATION:https://meet.google.com/abc-defg-hij', ...extra);
  const change = (start) => vevent('UID:weekly', `RECURRENCE-ID:${utcStamp(old)}`, `DTSTART:${utcStamp(start)}`,
    'RRULE:FREQ=DAILY', 'SUMMARY:Sync spostato', 'DESCRIPTION:https://zoom.us/j/42');
  const window = [old - HOUR, old + DAY];
  const titled = (events) => events.map((e) => [e.id, e.title, e.link]);

  // The changed instance replaces the occurrence its RECURRENCE-ID names (RFC 5545), so a moved
  // meeting never reminds at its old time, whether or not the series lists it in EXDATE.
  it.each([
    ['without EXDATE, the new time only', [master(), change(moved)], [
      [`weekly-${moved}`, 'Sync spostato', 'https://zoom.us/j/42'],
    ]],
    ['with EXDATE at the old time, the new one only', [master(`EXDATE:${utcStamp(old)}`), change(moved)], [
      [`weekly-${moved}`, 'Sync spostato', 'https://zoom.us/j/42'],
    ]],
    ['change after the series, same start: the change gives it', [master(), change(old)], [
      [`weekly-${old}`, 'Sync spostato', 'https://zoom.us/j/42'],
    ]],
    ['moved out of the window: nothing at the old time', [master(), change(old + 3 * DAY)], []],
    ['a change of another series replaces nothing', [master(),
      vevent('UID:other', `RECURRENCE-ID:${utcStamp(old)}`, `DTSTART:${utcStamp(old + 3 * DAY)}`)], [
      [`weekly-${old}`, 'Sync', 'https://meet.google.com/abc-defg-hij'],
    ]],
    ['change before the series, same start: the change gives it', [change(old), master()], [
      [`weekly-${old}`, 'Sync spostato', 'https://zoom.us/j/42'],
    ]],
  ])('moved instance %s (never expanded itself)', (_, components, expected) => {
    expect(titled(parseEvents(calendar(...components), ...window))).toEqual(expected);
  });

  it('lists a cancelled instance like any other', () => {
    const text = calendar(master(), vevent('UID:weekly', `RECURRENCE-ID:${utcStamp(old)}`,
      `DTSTART:${utcStamp(old)}`, 'STATUS:CANCELLED', 'SUMMARY:Sync annullato'),
    vevent('UID:x', `DTSTART:${utcStamp(old + HOUR)}`, 'STATUS:CANCELLED', 'TRANSP:TRANSPARENT'));
    expect(parseEvents(text, ...window).map((e) => e.id)).toEqual([`weekly-${old}`, `x-${old + HOUR}`]);
  });
});

describe('parseEvents: titles, ids and order', () => {
  it.each([
    ['no SUMMARY', [], 'Meeting'],
    ['an empty SUMMARY', ['SUMMARY:'], 'Meeting'],
    ['a SUMMARY of spaces', ['SUMMARY:   '], '   '],
    ['escapes decoded', ['SUMMARY:Uno\\, due\\; tre\\\\quattro\\Ncinque\\nsei'], 'Uno, due; tre\\quattro\ncinque\nsei'],
    ['the first SUMMARY', ['SUMMARY:Prima', 'SUMMARY:Seconda'], 'Prima'],
  ])('%s', (_, lines, title) => {
    const [event] = parseEvents(calendar(vevent('UID:t', `DTSTART:${utcStamp(T0)}`, ...lines)), ...everything);
    expect(event.title).toBe(title);
  });

  it('drops repeated ids, keeping the first, and sorts stably by start', () => {
    const text = calendar(
      vevent('UID:b', `DTSTART:${utcStamp(T0 + HOUR)}`, 'SUMMARY:B primo'),
      vevent('UID:a', `DTSTART:${utcStamp(T0 + HOUR)}`, 'SUMMARY:A'),
      vevent('UID:b', `DTSTART:${utcStamp(T0 + HOUR)}`, 'SUMMARY:B secondo'),
      vevent('UID:c', `DTSTART:${utcStamp(T0)}`, 'SUMMARY:C'),
      vevent(`DTSTART:${utcStamp(T0 + HOUR)}`, 'SUMMARY:senza UID'),
      vevent(`DTSTART:${utcStamp(T0 + HOUR)}`, 'SUMMARY:senza UID bis'),
    );
    const events = parseEvents(text, ...everything);
    expect(events.map((e) => e.title)).toEqual(['C', 'B primo', 'A', 'senza UID']);
    expect(events[3].id).toBe(`-${T0 + HOUR}`);
  });
});

describe('parseEvents: recurrence sets', () => {
  const D0 = Date.UTC(2025, 0, 6, 9, 0); // Monday 6 January 2025
  const starts = (...lines) => parseEvents(calendar(vevent('UID:r', `DTSTART:${utcStamp(D0)}`, ...lines)), ...everything)
    .map((e) => (e.start - D0) / HOUR);

  it.each([
    ['two RRULEs merged, shared occurrences once', ['RRULE:FREQ=DAILY;COUNT=3', 'RRULE:FREQ=HOURLY;INTERVAL=12;COUNT=4'],
      [0, 12, 24, 36, 48]],
    ['RDATEs added in order, DTSTART first', ['RDATE:20250108T090000Z,20250107T120000Z', 'RDATE;VALUE=PERIOD:20250110T000000Z/PT1H'],
      [0, 27, 48, 87]],
    ['RRULE with RDATE', ['RRULE:FREQ=DAILY;COUNT=2', 'RDATE:20250106T090000Z,20250106T100000Z'], [0, 1, 24]],
    ['EXDATE removes that instant', ['RRULE:FREQ=DAILY;COUNT=4', 'EXDATE:20250107T090000Z,20250109T090000Z'], [0, 48]],
    ['EXDATE may remove DTSTART', ['RRULE:FREQ=DAILY;COUNT=3', 'EXDATE:20250106T090000Z'], [24, 48]],
    ['a DATE EXDATE removes the whole day', ['RRULE:FREQ=HOURLY;INTERVAL=6;COUNT=8', 'EXDATE;VALUE=DATE:20250107'],
      [0, 6, 12, 42]],
    ['an EXDATE that matches nothing', ['RRULE:FREQ=DAILY;COUNT=2', 'EXDATE:20250106T091500Z'], [0, 24]],
    ['INTERVAL and BYDAY', ['RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;COUNT=4'], [0, 4 * 24, 14 * 24, 18 * 24]],
  ])('%s', (_, lines, hours) => {
    expect(starts(...lines)).toEqual(hours);
  });
});

describe('parseEvents: walking stops at the first start after the window', () => {
  const D0 = Date.UTC(2025, 0, 6, 9, 0);

  it('takes the rule\'s occurrences before a later RDATE', () => {
    const text = calendar(vevent('UID:r', `DTSTART:${utcStamp(D0)}`, 'RRULE:FREQ=DAILY;COUNT=5',
      'RDATE:20260101T090000Z', 'RDATE:20250107T120000Z'));
    expect(parseEvents(text, D0, D0 + 3 * DAY).map((e) => (e.start - D0) / HOUR)).toEqual([0, 24, 27, 48, 72]);
  });
});

describe('parseEvents: the days the clocks change', () => {
  const at = (...lines) => parseEvents(calendar(romeZone, ...lines), ...everything).map((e) => e.start);

  it.each([
    ['spring', ['20250330T010000', '20250330T100000', '20250330T110000', '20250330T230000'],
      [Date.UTC(2025, 2, 30, 0, 0), Date.UTC(2025, 2, 30, 8, 0), Date.UTC(2025, 2, 30, 9, 0), Date.UTC(2025, 2, 30, 21, 0)]],
    ['autumn', ['20251026T013000', '20251026T033000', '20251026T100000', '20251026T120000'],
      [Date.UTC(2025, 9, 25, 23, 30), Date.UTC(2025, 9, 26, 2, 30), Date.UTC(2025, 9, 26, 9, 0), Date.UTC(2025, 9, 26, 11, 0)]],
  ])('gives each time of the %s change its own offset', (_, walls, starts) => {
    expect(at(...walls.map((w, i) => vevent(`UID:${i}`, `DTSTART;TZID=Europe/Rome:${w}`)))).toEqual(starts);
  });

  it('ends a series at a UTC UNTIL just after the change', () => {
    // 03:30 summer time on 30 March is 01:30 UTC.
    expect(at(vevent('UID:u', 'DTSTART;TZID=Europe/Rome:20250327T033000', 'RRULE:FREQ=DAILY;UNTIL=20250330T013000Z')))
      .toEqual([27, 28, 29].map((d) => Date.UTC(2025, 2, d, 2, 30)).concat(Date.UTC(2025, 2, 30, 1, 30)));
  });
});

describe('parseEvents: reading the text', () => {
  const ok = calendar(vevent('UID:ok', `DTSTART:${utcStamp(T0)}`, 'SUMMARY:Buono'));

  it.each([
    ['an empty text', ''],
    ['blank lines only', '\r\n  \r\n'],
    ['two VCALENDARs', ok + ok],
    ['a line without ":" or ";"', ok.replace('SUMMARY:Buono', 'SUMMARY Buono')],
    ['a component that never ends', ok.replace('END:VCALENDAR\r\n', '')],
    ['a property outside every component', `X-FUORI:1\r\n${ok}`],
    ['malformed parameters', ok.replace('SUMMARY:', 'SUMMARY;LANGUAGE="it:')],
    ['text that is not iCalendar', '<!doctype html><html><body>Accesso negato</body></html>'],
    ['a lone VEVENT', vevent('UID:x', `DTSTART:${utcStamp(T0)}`).join('\r\n')],
    ['not a text', null],
  ])('%s: an empty list', (_, text) => {
    expect(parseEvents(text, ...everything)).toEqual([]);
  });

  it.each([
    ['CR LF', ok],
    ['LF alone', ok.replace(/\r\n/g, '\n')],
    ['a byte-order mark', `\ufeff${ok}`],
    ['names in any case', ok.replace('BEGIN:VEVENT', 'begin:vevent').replace('SUMMARY', 'Summary').replace('DTSTART', 'dtStart')],
    ['folded lines', ok.replace('SUMMARY:Buono', 'SUMM\r\n ARY:Bu\r\n\tono')],
  ])('%s: read', (_, text) => {
    expect(parseEvents(text, ...everything).map((e) => [e.id, e.title])).toEqual([[`ok-${T0}`, 'Buono']]);
  });

  it('reads parameters without regard to case', () => {
    const text = calendar(romeZone, vevent('UID:p', 'dtstart;tzid=Europe/Rome:20250512T100000'),
      vevent('UID:q', 'DTSTART;Value=Date:20250513', 'SUMMARY;language=it:Giorno'));
    const [p] = parseEvents(text, ...everything);
    expect(p.start).toBe(Date.UTC(2025, 4, 12, 8, 0));
    expect(parseEvents(text, ...everything)[1].title).toBe('Giorno');
  });

  it.each([
    ['no DTSTART', ['SUMMARY:senza inizio']],
    ['a DTSTART that is no date', ['DTSTART:domani']],
    ['an impossible date', ['DTSTART:20250230T100000Z']],
    ['a rule ical.js refuses', [`DTSTART:${utcStamp(T0)}`, 'RRULE:FREQ=WEEKLY;BYMONTHDAY=3']],
    ['an unreadable EXDATE', [`DTSTART:${utcStamp(T0)}`, 'RRULE:FREQ=DAILY', 'EXDATE:ieri']],
  ])('skips an event with %s and reads the others', (_, lines) => {
    const text = calendar(vevent('UID:bad', ...lines), vevent('UID:good', `DTSTART:${utcStamp(T0)}`));
    expect(parseEvents(text, T0 - DAY, T0 + DAY).map((e) => e.id)).toEqual([`good-${T0}`]);
  });

  it('reads an event whose rule never matches as its DTSTART alone, and the others', () => {
    const text = calendar(vevent('UID:bad', `DTSTART:${utcStamp(T0)}`, 'RRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30'),
      vevent('UID:good', `DTSTART:${utcStamp(T0)}`));
    expect(parseEvents(text, T0 - DAY, T0 + DAY).map((e) => e.id)).toEqual([`bad-${T0}`, `good-${T0}`]);
  });

  it.each([
    ['an unknown FREQ', 'RRULE:FREQ=SETTIMANALE'],
    ['a COUNT that is no number', 'RRULE:FREQ=DAILY;COUNT=tre'],
    ['an unknown weekday', 'RRULE:FREQ=WEEKLY;BYDAY=LU'],
  ])('fails the whole feed on a rule value that ical.js refuses while parsing: %s', (_, rule) => {
    const text = calendar(vevent('UID:bad', `DTSTART:${utcStamp(T0)}`, rule), vevent('UID:good', `DTSTART:${utcStamp(T0)}`));
    expect(() => parseEvents(text, T0 - DAY, T0 + DAY)).toThrow(/^Valore non valido nel feed iCal \(.+\)$/);
  });

  it('reads only the VEVENTs directly inside the calendar', () => {
    const text = calendar(['BEGIN:VTODO', ...vevent('UID:nested', `DTSTART:${utcStamp(T0)}`), 'END:VTODO'],
      vevent('UID:top', `DTSTART:${utcStamp(T0)}`, 'BEGIN:VALARM', 'TRIGGER:-PT10M', 'ACTION:DISPLAY', 'END:VALARM'));
    expect(parseEvents(text, ...everything).map((e) => e.id)).toEqual([`top-${T0}`]);
  });
});

describe('parseEvents: jumping ahead gives what walking from DTSTART gives', () => {
  // Walking from the first occurrence (window from far back) is the reference: for the same end,
  // a later window start must only drop the entries before it.
  const zones = [
    ['UTC', (w) => `DTSTART:${w}Z`],
    ['Rome', (w) => `DTSTART;TZID=Europe/Rome:${w}`],
    ['all-day', (w) => `DTSTART;VALUE=DATE:${w.slice(0, 8)}`],
  ];
  const rules = [
    'FREQ=DAILY', 'FREQ=DAILY;INTERVAL=3', 'FREQ=DAILY;BYDAY=MO,WE,FR', 'FREQ=DAILY;INTERVAL=2;BYDAY=TU,SA,SU',
    'FREQ=WEEKLY', 'FREQ=WEEKLY;INTERVAL=2', 'FREQ=WEEKLY;BYDAY=TU,TH', 'FREQ=WEEKLY;INTERVAL=3;BYDAY=SU,TU,SA',
    'FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,TU;WKST=SU', 'FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,TU;WKST=MO',
    'FREQ=WEEKLY;BYDAY=TU;COUNT=150', 'FREQ=WEEKLY;BYDAY=TU,FR;UNTIL=20251031T230000Z', 'FREQ=DAILY;UNTIL=20250401',
    'FREQ=DAILY;INTERVAL=7;BYDAY=TU,WE;COUNT=54', 'FREQ=DAILY;INTERVAL=2;BYDAY=MO,TU,SA;COUNT=100',
    'FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TU,FR;COUNT=80', 'FREQ=HOURLY;INTERVAL=7', 'FREQ=HOURLY;INTERVAL=13;COUNT=900',
  ];
  const exdates = [
    [],
    ['EXDATE;TZID=Europe/Rome:20240319T093000,20250325T093000', 'EXDATE:20241001T073000Z'],
    ['EXDATE;VALUE=DATE:20240402,20250318,20250321'],
  ];
  const cases = [];
  for (const [zoneName, dtstart] of zones) {
    for (const rule of rules) {
      if (zoneName === 'all-day' && rule.startsWith('FREQ=HOURLY')) continue;
      for (const ex of exdates) cases.push([zoneName, rule, ex.join(' ').slice(0, 30) || 'no EXDATE', dtstart, ex]);
    }
  }
  const windows = [
    [Date.UTC(2025, 2, 24), Date.UTC(2025, 2, 31)], // over the change to summer time
    [Date.UTC(2025, 2, 17, 7, 0), Date.UTC(2025, 2, 18, 9, 0)],
    [Date.UTC(2025, 9, 20), Date.UTC(2025, 10, 10)],
  ];

  it.each(cases)('%s %s, %s', (_, rule, __, dtstart, ex) => {
    // Tuesday 19 March 2024, 09:30 Rome (08:30 UTC).
    const text = calendar(romeZone, vevent('UID:j', dtstart('20240319T093000'), `RRULE:${rule}`, ...ex));
    for (const [from, to] of windows) {
      // The hourly rule has more than 1,000 occurrences before the windows: its reference walks
      // from two months earlier.
      const referenceFrom = rule.startsWith('FREQ=HOURLY;INTERVAL=7') ? from - 60 * DAY : -1e15;
      const reference = parseEvents(text, referenceFrom, to).filter((e) => e.start >= from);
      expect(isoStarts(parseEvents(text, from, to))).toEqual(isoStarts(reference));
    }
  });
});

describe('parseEvents: time zones of one feed stay in it', () => {
  const withZone = calendar(['BEGIN:VTIMEZONE', 'TZID:Ufficio/Centrale', 'BEGIN:STANDARD', 'TZOFFSETFROM:+0300',
    'TZOFFSETTO:+0300', 'DTSTART:19700101T000000', 'END:STANDARD', 'END:VTIMEZONE'],
  vevent('UID:z', 'DTSTART;TZID=Ufficio/Centrale:20250512T120000'));
  const withoutZone = calendar(vevent('UID:z', 'DTSTART;TZID=Ufficio/Centrale:20250512T120000'));
  const local = new Date(2025, 4, 12, 12, 0).getTime();

  it('does not register its VTIMEZONEs with ical.js', () => {
    const before = ICAL.TimezoneService.count;
    expect(parseEvents(withZone, ...everything)[0].start).toBe(Date.UTC(2025, 4, 12, 9, 0));
    expect(ICAL.TimezoneService.count).toBe(before);
    expect(ICAL.TimezoneService.has('Ufficio/Centrale')).toBe(false);
    expect(parseEvents(withoutZone, ...everything)[0].start).toBe(local);
  });

  it('ignores zones that others registered with ical.js', () => {
    const foreign = new ICAL.Component(ICAL.parse(calendar(['BEGIN:VTIMEZONE', 'TZID:Ufficio/Centrale',
      'BEGIN:STANDARD', 'TZOFFSETFROM:-1100', 'TZOFFSETTO:-1100', 'DTSTART:19700101T000000', 'END:STANDARD',
      'END:VTIMEZONE']))).getFirstSubcomponent('vtimezone');
    ICAL.TimezoneService.register(foreign);
    try {
      expect(parseEvents(withoutZone, ...everything)[0].start).toBe(local);
      expect(parseEvents(withZone, ...everything)[0].start).toBe(Date.UTC(2025, 4, 12, 9, 0));
    } finally {
      ICAL.TimezoneService.remove('Ufficio/Centrale');
    }
  });
});

describe('parseEvents: a calendar service\'s secret export', () => {
  const feed = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'test-fixtures', 'secret-export.ics'), 'utf8');
  const meet = 'https://meet.google.com/stv-pqrk-wzy';
  const standup = '4h1k2m9q0v7r3s5t8u6w@esempio.it';
  const localMidnight = (month, day) => new Date(2025, month, day).getTime();

  it('reads the week from Monday 24 March, Rome, over the change to summer time', () => {
    const from = Date.UTC(2025, 2, 23, 23, 0);
    const to = Date.UTC(2025, 2, 31, 10, 0);
    // The changed instances replace the occurrences they name: the cancelled one keeps its
    // entry (its status is not read), the moved one reminds only at its new time.
    const expected = [
      [standup, 'Standup (annullato)', Date.UTC(2025, 2, 24, 8, 30), null],
      ['7c0e5b2a9d@esempio.it', '1:1 Giulia / Marta', Date.UTC(2025, 2, 25, 14, 0),
        'https://us06web.zoom.us/j/84512345678?pwd=bWFydGExMjM.1'],
      ['demo-fornitore-20250326@fornitore.example', 'Demo fornitore', Date.UTC(2025, 2, 26, 15, 0), null],
      ['ferie-luca-2025@esempio.it', 'Ferie Luca', localMidnight(2, 27), null],
      ['040000008200E00074C5B7101A82E00800000000B0C1@esempio.it', 'Revisione trimestrale', Date.UTC(2025, 2, 27, 13, 0),
        'https://teams.microsoft.com/l/meetup-join/19%3ameeting_YTk2ZjFmNz@thread.v2/0?context=%7b%22Tid%22%3a%2242%22%7d'],
      [standup, 'Standup (spostato)', Date.UTC(2025, 2, 28, 10, 0), null],
      ['compleanno-anna@esempio.it', 'Compleanno di Anna', localMidnight(2, 29), null],
      [standup, 'Standup', Date.UTC(2025, 2, 31, 7, 30), meet],
      ['formazione-sicurezza@esempio.it', 'Formazione sicurezza', Date.UTC(2025, 2, 31, 8, 0),
        'https://esempio.webex.com/esempio/j.php?MTID=m1a2b3c4d5e6f'],
    ].map(([uid, title, start, link]) => ({ id: `${uid}-${start}`, title, start, link }))
      .sort((a, b) => a.start - b.start);
    expect(parseEvents(feed, from, to)).toEqual(expected);
  });

  it('reads the same with LF line ends', () => {
    const from = Date.UTC(2025, 2, 23, 23, 0);
    const to = Date.UTC(2025, 2, 31, 10, 0);
    expect(parseEvents(feed.replace(/\r\n/g, '\n'), from, to)).toEqual(parseEvents(feed, from, to));
  });
});
