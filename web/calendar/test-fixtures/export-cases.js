// Shapes that calendar programs and servers really export, each in a small feed of our own, with
// the starts RFC 5545 gives for them. Run by one test file per process time zone: local
// expectations are worked out with the process's own Date, after the file has set TZ.

import { expect, it } from 'vitest';
import { parseEvents } from '../read-feed.js';
import { calendar, isoStarts, romeZone, vevent } from './feeds.js';

const local = (...fields) => new Date(...fields).getTime();
const utc = (...fields) => Date.UTC(...fields);
const EVERYTHING = [-1e15, 1e15];

// Central European time written as lists of change dates instead of rules, in the three ways
// producers do it. Changes: 30 March 2025 02:00 → +02, 26 October 2025 03:00 → +01, and the
// same in 2024 and 2026.
const observance = (kind, from, to, ...lines) => [`BEGIN:${kind}`, `TZOFFSETFROM:${from}`, `TZOFFSETTO:${to}`,
  `TZNAME:${kind === 'DAYLIGHT' ? 'CEST' : 'CET'}`, ...lines, `END:${kind}`];
const zone = (tzid, ...observances) => ['BEGIN:VTIMEZONE', `TZID:${tzid}`, ...observances.flat(), 'END:VTIMEZONE'];

const rdateListZone = zone('Centro-Lista',
  observance('DAYLIGHT', '+0100', '+0200', 'DTSTART:20240331T020000', 'RDATE:20250330T020000,20260329T020000'),
  observance('STANDARD', '+0200', '+0100', 'DTSTART:20241027T030000', 'RDATE:20251026T030000,20261025T030000'));
const rdatePropertiesZone = zone('Centro-Proprieta',
  observance('DAYLIGHT', '+0100', '+0200', 'DTSTART:20240331T020000', 'RDATE:20250330T020000', 'RDATE:20260329T020000'),
  observance('STANDARD', '+0200', '+0100', 'DTSTART:20241027T030000', 'RDATE:20251026T030000', 'RDATE:20261025T030000'));
const onsetsOnlyZone = zone('Centro-Inizi',
  observance('STANDARD', '+0200', '+0100', 'DTSTART:20241027T030000'),
  observance('DAYLIGHT', '+0100', '+0200', 'DTSTART:20250330T020000'),
  observance('STANDARD', '+0200', '+0100', 'DTSTART:20251026T030000'),
  observance('DAYLIGHT', '+0100', '+0200', 'DTSTART:20260329T020000'));
// A zone cut short by its server: it begins with the change of October 2024.
const truncatedZone = zone('Centro-Tronco',
  observance('STANDARD', '+0200', '+0100', 'DTSTART:20241027T030000', 'RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU'),
  observance('DAYLIGHT', '+0100', '+0200', 'DTSTART:20250330T020000', 'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU'));
// Outlook's shape: rules from 1601, with the year's changes in RRULEs.
const outlookZone = zone('W. Europe Standard Time',
  observance('STANDARD', '+0200', '+0100', 'DTSTART:16010101T030000', 'RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10'),
  observance('DAYLIGHT', '+0100', '+0200', 'DTSTART:16010101T020000', 'RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3'));
// A zone whose rule changed: US Eastern before and after 2007.
const easternZone = zone('Orientale',
  observance('DAYLIGHT', '-0500', '-0400', 'DTSTART:19870405T020000', 'RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU;UNTIL=20060402T070000Z'),
  observance('STANDARD', '-0400', '-0500', 'DTSTART:19671029T020000', 'RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU;UNTIL=20061029T060000Z'),
  observance('DAYLIGHT', '-0500', '-0400', 'DTSTART:20070311T020000', 'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU'),
  observance('STANDARD', '-0400', '-0500', 'DTSTART:20071104T020000', 'RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU'));

const at = (tzid, walls, ...zones) => calendar(...zones, ...walls.map((w, i) => vevent(`UID:e${i}`,
  tzid ? `DTSTART;TZID=${tzid}:${w}` : `DTSTART:${w}`)));
// Mid-January, mid-July and mid-December 2025 at 10:00 Central European time.
const seasons = ['20250115T100000', '20250715T100000', '20251215T100000'];
const seasonsUtc = [utc(2025, 0, 15, 9), utc(2025, 6, 15, 8), utc(2025, 11, 15, 9)];

function cases() {
  return [
    // Change dates as lists.
    ['one RDATE with several change dates', at('Centro-Lista', seasons, rdateListZone), seasonsUtc],
    ['several RDATE properties', at('Centro-Proprieta', seasons, rdatePropertiesZone), seasonsUtc],
    ['observances with a DTSTART alone', at('Centro-Inizi', seasons, onsetsOnlyZone), seasonsUtc],
    ['before the first change: the earliest observance\'s TZOFFSETFROM',
      at('Centro-Tronco', ['20240715T100000', '20240115T100000'], truncatedZone), [utc(2024, 0, 15, 8), utc(2024, 6, 15, 8)]],
    ['before the first change of a list', at('Centro-Lista', ['20240115T100000'], rdateListZone), [utc(2024, 0, 15, 9)]],
    ['rules from 1601', at('W. Europe Standard Time', seasons, outlookZone), seasonsUtc],
    ['an ended rule hands over to a new one',
      at('Orientale', ['20050410T100000', '20050315T100000', '20250310T100000', '20250305T100000'], easternZone),
      [utc(2005, 2, 15, 15), utc(2005, 3, 10, 14), utc(2025, 2, 5, 15), utc(2025, 2, 10, 14)]],

    // A TZID the feed does not define.
    ['an IANA name', at('Europe/London', ['20250115T100000', '20250715T100000']), [utc(2025, 0, 15, 10), utc(2025, 6, 15, 9)]],
    ['another continent', at('America/Vancouver', ['20250115T100000', '20250715T100000']),
      [utc(2025, 0, 15, 18), utc(2025, 6, 15, 17)]],
    ['a Windows name for Central Europe', at('W. Europe Standard Time', seasons), seasonsUtc],
    ['a Windows name for the Pacific', at('Pacific Standard Time', ['20250715T100000']), [utc(2025, 6, 15, 17)]],
    ['an IANA name behind a producer\'s path', at('/mozilla.org/20050126_1/Asia/Tokyo', ['20250715T100000']),
      [utc(2025, 6, 15, 1)]],
    ['"UTC" stays UTC', at('UTC', ['20250715T100000']), [utc(2025, 6, 15, 10)]],
    ['"Z" stays UTC', at('Z', ['20250715T100000']), [utc(2025, 6, 15, 10)]],
    ['a name nobody knows: local time', at('Ora di Atlantide', ['20250715T100000']), [local(2025, 6, 15, 10)]],
    ['a named zone keeps a series on its wall clock',
      calendar(vevent('UID:s', 'DTSTART;TZID=Europe/London:20250324T090000', 'RRULE:FREQ=WEEKLY;COUNT=3')),
      [utc(2025, 2, 24, 9), utc(2025, 2, 31, 8), utc(2025, 3, 7, 8)]],

    // A wall clock the change skips takes the offset from before it; one it repeats, its first
    // occurrence: the same with the feed's VTIMEZONE, with the zone's name alone, and for a series.
    ['skipped time, VTIMEZONE', at('Europe/Rome', ['20250330T023000'], romeZone), [utc(2025, 2, 30, 1, 30)]],
    ['skipped time, name only', at('Europe/Rome', ['20250330T023000']), [utc(2025, 2, 30, 1, 30)]],
    ['repeated time, VTIMEZONE', at('Europe/Rome', ['20251026T023000'], romeZone), [utc(2025, 9, 26, 0, 30)]],
    ['repeated time, name only', at('Europe/Rome', ['20251026T023000']), [utc(2025, 9, 26, 0, 30)]],
    ['skipped and repeated in New York, VTIMEZONE', at('Orientale', ['20250309T023000', '20251102T013000'], easternZone),
      [utc(2025, 2, 9, 7, 30), utc(2025, 10, 2, 5, 30)]],
    ['skipped and repeated in New York, name only', at('America/New_York', ['20250309T023000', '20251102T013000']),
      [utc(2025, 2, 9, 7, 30), utc(2025, 10, 2, 5, 30)]],
    ['a daily series through both changes',
      calendar(romeZone, vevent('UID:s', 'DTSTART;TZID=Europe/Rome:20250329T023000', 'RRULE:FREQ=DAILY;COUNT=3'),
        vevent('UID:t', 'DTSTART;TZID=Europe/Rome:20251025T023000', 'RRULE:FREQ=DAILY;COUNT=3')),
      [utc(2025, 2, 29, 1, 30), utc(2025, 2, 30, 1, 30), utc(2025, 2, 31, 0, 30),
        utc(2025, 9, 25, 0, 30), utc(2025, 9, 26, 0, 30), utc(2025, 9, 27, 1, 30)]],

    // Date values written loosely.
    ['a date-time under VALUE=DATE keeps its time',
      calendar(vevent('UID:a', 'DTSTART;VALUE=DATE:20110804T120000'), vevent('UID:b', 'DTSTART;VALUE=DATE:20110804T153000'),
        vevent('UID:c', 'DTSTART;VALUE=DATE;TZID=Europe/Rome:20110804T170000', 'DTEND;VALUE=DATE;TZID=Europe/Rome:20110804T180000'),
        romeZone),
      [local(2011, 7, 4, 12), local(2011, 7, 4, 15, 30), utc(2011, 7, 4, 15)]],
    ['a date without VALUE=DATE is an all-day date',
      calendar(vevent('UID:a', 'DTSTART:20020101', 'DTEND:20020102'),
        vevent('UID:b', 'DTSTART:20250301', 'RRULE:FREQ=YEARLY;COUNT=2')),
      [local(2002, 0, 1), local(2025, 2, 1), local(2026, 2, 1)]],

    // Dates that do not exist in some years give nothing there.
    ['yearly on 29 February', one('DTSTART:20240229T090000Z', 'RRULE:FREQ=YEARLY;COUNT=3'),
      [utc(2024, 1, 29, 9), utc(2028, 1, 29, 9), utc(2032, 1, 29, 9)]],
    ['monthly on the 30th', one('DTSTART:20250130T090000Z', 'RRULE:FREQ=MONTHLY;BYMONTHDAY=30;COUNT=3'),
      [utc(2025, 0, 30, 9), utc(2025, 2, 30, 9), utc(2025, 3, 30, 9)]],
    ['monthly on the 31st, from DTSTART', one('DTSTART:20250131T090000Z', 'RRULE:FREQ=MONTHLY;COUNT=4'),
      [utc(2025, 0, 31, 9), utc(2025, 2, 31, 9), utc(2025, 4, 31, 9), utc(2025, 6, 31, 9)]],
    ['yearly on the 30th of January and February', one('DTSTART:20250130T090000Z', 'RRULE:FREQ=YEARLY;BYMONTH=1,2;BYMONTHDAY=30;COUNT=2'),
      [utc(2025, 0, 30, 9), utc(2026, 0, 30, 9)]],
    ['the Monday of week 53', one('DTSTART:20201228T090000Z', 'RRULE:FREQ=YEARLY;BYWEEKNO=53;BYDAY=MO;COUNT=3'),
      [utc(2020, 11, 28, 9), utc(2026, 11, 28, 9), utc(2032, 11, 27, 9)]],
    ['the last day of February, leap or not', one('DTSTART:20250228T090000Z', 'RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1;COUNT=3'),
      [utc(2025, 1, 28, 9), utc(2026, 1, 28, 9), utc(2027, 1, 28, 9)]],
  ];
}

const one = (...lines) => calendar(vevent('UID:r', ...lines));

// A series keeps giving its occurrences however long ago it began: [name, lines, window, starts].
function longRunningCases() {
  const may12 = utc(2025, 4, 12, 7, 0); // Monday 12 May 2025, 07:00 UTC
  return [
    ['a daily stand-up from 2019', ['DTSTART:20190102T080000Z', 'RRULE:FREQ=DAILY'], [may12, may12 + 24 * 3600e3],
      [utc(2025, 4, 12, 8)]],
    ['a workday stand-up from 2019 in Rome', ['DTSTART;TZID=Europe/Rome:20190102T093000', 'RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR'],
      [may12, may12 + 72 * 3600e3], [utc(2025, 4, 12, 7, 30), utc(2025, 4, 13, 7, 30), utc(2025, 4, 14, 7, 30)]],
    ['an hourly check-in after 60 days', ['DTSTART:20250312T000000Z', 'RRULE:FREQ=HOURLY'], [may12, may12 + 2 * 3600e3],
      [utc(2025, 4, 12, 7), utc(2025, 4, 12, 8), utc(2025, 4, 12, 9)]],
    ['every fourth hour after 200 days', ['DTSTART:20241024T000000Z', 'RRULE:FREQ=HOURLY;INTERVAL=4'], [may12, may12 + 9 * 3600e3],
      [utc(2025, 4, 12, 8), utc(2025, 4, 12, 12), utc(2025, 4, 12, 16)]],
    ['the second Tuesday since 2015', ['DTSTART;TZID=Europe/Rome:20150113T150000', 'RRULE:FREQ=MONTHLY;BYDAY=2TU'],
      [may12, may12 + 7 * 24 * 3600e3], [utc(2025, 4, 13, 13)]],
    ['the last weekday of the month since 2010', ['DTSTART:20100129T160000Z', 'RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1'],
      [utc(2025, 4, 25), utc(2025, 5, 3)], [utc(2025, 4, 30, 16)]],
    ['a yearly review since 1990', ['DTSTART:19900513T090000Z', 'RRULE:FREQ=YEARLY'], [may12, may12 + 2 * 24 * 3600e3],
      [utc(2025, 4, 13, 9)]],
    ['a daily series with a COUNT that is still running', ['DTSTART:20220101T090000Z', 'RRULE:FREQ=DAILY;COUNT=1300'],
      [utc(2025, 6, 23), utc(2025, 6, 26)], [utc(2025, 6, 23, 9)]],
  ];
}

/** Registers the shared cases over every time (each feed's starts, in order). */
export function exportCaseTests() {
  it.each(cases())('%s', (_, text, starts) => {
    expect(isoStarts(parseEvents(text, ...EVERYTHING))).toEqual(isoStarts([...starts].sort((a, b) => a - b).map((start) => ({ start }))));
  });

  it.each(longRunningCases())('%s', (_, lines, window, starts) => {
    const text = calendar(romeZone, vevent('UID:r', ...lines));
    expect(isoStarts(parseEvents(text, ...window))).toEqual(isoStarts(starts.map((start) => ({ start }))));
  });

  it('reads every wall clock around the changes alike with the VTIMEZONE and with the name alone', () => {
    const walls = [];
    for (const day of ['20250330', '20251026']) {
      for (let minutes = 0; minutes < 6 * 60; minutes += 15) {
        walls.push(`${day}T${String(Math.floor(minutes / 60)).padStart(2, '0')}${String(minutes % 60).padStart(2, '0')}00`);
      }
    }
    const withZone = parseEvents(at('Europe/Rome', walls, romeZone), ...EVERYTHING);
    const byName = parseEvents(at('Europe/Rome', walls), ...EVERYTHING);
    expect(withZone.length).toBe(walls.length);
    expect(isoStarts(withZone)).toEqual(isoStarts(byName));
  });

  it('keeps each of the day\'s mislabelled date-times as its own call', () => {
    // One series UID over one day's calls, as a real export wrote them.
    const text = calendar(...[9, 11, 14].map((h) => vevent('UID:giornata', `DTSTART;VALUE=DATE:20110804T${String(h).padStart(2, '0')}0000`)));
    expect(parseEvents(text, ...EVERYTHING).map((e) => e.id)).toEqual([9, 11, 14].map((h) => `giornata-${local(2011, 7, 4, h)}`));
  });
}
