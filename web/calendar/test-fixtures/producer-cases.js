// Shapes written by the common calendar programs and servers (moved instances, exclusion lists,
// the ways UNTIL is written, Exchange's monthly rules, lists of dates, zones cut short or placed
// late, loose syntax), each in a small feed of our own with the starts RFC 5545 gives for them.
// Run by one test file per process time zone; local expectations use the process's own Date.
//
// Offsets used below: Rome +01 until 30 March 2025 01:00 UTC, +02 until 26 October 01:00 UTC;
// New York -05 until 9 March 2025 07:00 UTC, -04 until 2 November 06:00 UTC.

import { expect, it } from 'vitest';
import { parseEvents } from '../read-feed.js';
import { calendar, isoStarts, romeZone, vevent } from './feeds.js';

const local = (...fields) => new Date(...fields).getTime();
const utc = (...fields) => Date.UTC(...fields);
const EVERYTHING = [-1e15, 1e15];

const zone = (tzid, ...observances) => ['BEGIN:VTIMEZONE', `TZID:${tzid}`, ...observances.flat(), 'END:VTIMEZONE'];
const observance = (kind, from, to, ...lines) => [`BEGIN:${kind}`, `TZOFFSETFROM:${from}`, `TZOFFSETTO:${to}`, ...lines,
  `END:${kind}`];

// New York as a calendar service writes it: the rules in force since 2007 only.
const newYorkZone = zone('America/New_York',
  observance('DAYLIGHT', '-0500', '-0400', 'TZNAME:EDT', 'DTSTART:20070311T020000', 'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU'),
  observance('STANDARD', '-0400', '-0500', 'TZNAME:EST', 'DTSTART:20071104T020000', 'RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU'));
// The southern hemisphere: summer time from the first Sunday of October to the first of April.
const sydneyZone = zone('Australia/Sydney',
  observance('STANDARD', '+1100', '+1000', 'TZNAME:AEST', 'DTSTART:20080406T030000', 'RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU'),
  observance('DAYLIGHT', '+1000', '+1100', 'TZNAME:AEDT', 'DTSTART:20081005T020000', 'RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=1SU'));
// A server that cuts its zones at the start of 2024 opens them with an observance that changes nothing.
const cutZone = zone('Europe/Berlin',
  observance('STANDARD', '+0100', '+0100', 'DTSTART:20240101T000000'),
  observance('DAYLIGHT', '+0100', '+0200', 'DTSTART:20240331T020000', 'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU'),
  observance('STANDARD', '+0200', '+0100', 'DTSTART:20241027T030000', 'RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU'));
// Outlook names a zone after its display text, with a colon and commas in it.
const outlookName = '(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna';
const outlookZone = zone(outlookName.replace(/,/g, '\\,'),
  observance('STANDARD', '+0200', '+0100', 'DTSTART:16010101T030000', 'RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10'),
  observance('DAYLIGHT', '+0100', '+0200', 'DTSTART:16010101T020000', 'RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3'));

const one = (...lines) => calendar(romeZone, vevent('UID:p', ...lines));
// A weekly meeting on Mondays at 10:00 Rome, 3, 10 and 17 March 2025 (09:00 UTC each).
const master = (...lines) => vevent('UID:g', 'DTSTART;TZID=Europe/Rome:20250303T100000', 'RRULE:FREQ=WEEKLY;COUNT=3', ...lines);
const mondays = [utc(2025, 2, 3, 9), utc(2025, 2, 10, 9), utc(2025, 2, 17, 9)];
// From Monday 24 March 2025 at 10:00 Rome: 24 March 09:00 UTC, 31 March and 7 April 08:00 UTC.
const fromMarch24 = (rule) => one('DTSTART;TZID=Europe/Rome:20250324T100000', `RRULE:FREQ=WEEKLY;${rule}`);
const [march24, march31, april7] = [utc(2025, 2, 24, 9), utc(2025, 2, 31, 8), utc(2025, 3, 7, 8)];

// [name, feed, starts over all time]
function cases() {
  return [
    // A moved instance: its own VEVENT, RECURRENCE-ID at the old time; the series keeps the old
    // time unless it also lists it in EXDATE.
    // Google writes no EXDATE for a moved instance: its RECURRENCE-ID alone replaces the old time.
    ['a moved instance in another zone replaces the old time',
      calendar(romeZone, master(), vevent('UID:g', 'RECURRENCE-ID;TZID=Europe/Rome:20250310T100000',
        'DTSTART;TZID=America/New_York:20250310T080000')), // 08:00 EDT = 12:00 UTC
      [mondays[0], utc(2025, 2, 10, 12), mondays[2]]],
    ['a moved instance, the old time in a zoned EXDATE',
      calendar(romeZone, master('EXDATE;TZID=Europe/Rome:20250310T100000'), vevent('UID:g',
        'RECURRENCE-ID;TZID=Europe/Rome:20250310T100000', 'DTSTART;TZID=America/New_York:20250310T080000')),
      [mondays[0], utc(2025, 2, 10, 12), mondays[2]]],
    ['a moved instance, RECURRENCE-ID and EXDATE in UTC',
      calendar(romeZone, master('EXDATE:20250310T090000Z'), vevent('UID:g', 'RECURRENCE-ID:20250310T090000Z',
        'DTSTART:20250310T120000Z')),
      [mondays[0], utc(2025, 2, 10, 12), mondays[2]]],

    // Exclusions matched by instant, whatever zone writes them.
    ['an EXDATE list in another zone', calendar(romeZone, master('EXDATE;TZID=America/New_York:20250303T040000,20250317T050000')),
      [mondays[1]]],
    ['one EXDATE property per date', calendar(romeZone, master('EXDATE;TZID=Europe/Rome:20250303T100000',
      'EXDATE;TZID=Europe/Rome:20250317T100000')), [mondays[1]]],

    // UNTIL as each producer writes it for a zoned series.
    ['UNTIL at the last instant, in UTC', fromMarch24('UNTIL=20250407T080000Z'), [march24, march31, april7]],
    ['UNTIL at the end of the day before, in UTC', fromMarch24('UNTIL=20250406T215959Z'), [march24, march31]],
    ['UNTIL as a wall clock of the series', fromMarch24('UNTIL=20250407T100000'), [march24, march31, april7]],
    ['UNTIL as the last date', fromMarch24('UNTIL=20250407'), [march24, march31, april7]],
    ['UNTIL as the date before', fromMarch24('UNTIL=20250406'), [march24, march31]],

    // Exchange's monthly and yearly rules (UTC, 15:00).
    ['the second Tuesday by BYSETPOS', one('DTSTART:20250114T150000Z', 'RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=TU;BYSETPOS=2;WKST=SU;COUNT=3'),
      [utc(2025, 0, 14, 15), utc(2025, 1, 11, 15), utc(2025, 2, 11, 15)]],
    ['the last Friday', one('DTSTART:20250131T150000Z', 'RRULE:FREQ=MONTHLY;BYDAY=-1FR;COUNT=4'),
      [utc(2025, 0, 31, 15), utc(2025, 1, 28, 15), utc(2025, 2, 28, 15), utc(2025, 3, 25, 15)]],
    ['the last day by BYMONTHDAY=-1', one('DTSTART:20250131T150000Z', 'RRULE:FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=4'),
      [utc(2025, 0, 31, 15), utc(2025, 1, 28, 15), utc(2025, 2, 31, 15), utc(2025, 3, 30, 15)]],
    ['the last day by BYSETPOS=-1', one('DTSTART:20250131T150000Z', 'RRULE:FREQ=MONTHLY;BYDAY=SU,MO,TU,WE,TH,FR,SA;BYSETPOS=-1;COUNT=3'),
      [utc(2025, 0, 31, 15), utc(2025, 1, 28, 15), utc(2025, 2, 31, 15)]],
    ['the fourth Thursday of November', one('DTSTART:20251127T150000Z', 'RRULE:FREQ=YEARLY;BYDAY=4TH;BYMONTH=11;COUNT=3'),
      [utc(2025, 10, 27, 15), utc(2026, 10, 26, 15), utc(2027, 10, 25, 15)]],
    ['a yearly date with BYMONTH and BYMONTHDAY', one('DTSTART:20250512T150000Z', 'RRULE:FREQ=YEARLY;BYMONTHDAY=12;BYMONTH=5;COUNT=2'),
      [utc(2025, 4, 12, 15), utc(2026, 4, 12, 15)]],
    // DTSTART is the first occurrence even where the rule would not give it.
    ['a DTSTART off its rule', one('DTSTART:20250305T100000Z', 'RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=3'),
      [utc(2025, 2, 5, 10), utc(2025, 2, 10, 10), utc(2025, 2, 17, 10)]],

    // Lists of dates instead of a rule.
    ['an RDATE list in the series\' zone', one('DTSTART;TZID=Europe/Rome:20250305T100000',
      'RDATE;TZID=Europe/Rome:20250312T100000,20250402T100000'), [utc(2025, 2, 5, 9), utc(2025, 2, 12, 9), utc(2025, 3, 2, 8)]],
    ['an RDATE list of dates', one('DTSTART;VALUE=DATE:20250305', 'RDATE;VALUE=DATE:20250312,20250319'),
      [local(2025, 2, 5), local(2025, 2, 12), local(2025, 2, 19)]],
    ['an all-day series with a DATE UNTIL and EXDATE', one('DTSTART;VALUE=DATE:20250303', 'RRULE:FREQ=WEEKLY;UNTIL=20250324',
      'EXDATE;VALUE=DATE:20250310'), [local(2025, 2, 3), local(2025, 2, 17), local(2025, 2, 24)]],

    // Zones: quoted names, other hemispheres, cut short, defined after the events.
    ['a quoted TZID of the feed', one('DTSTART;TZID="Europe/Rome":20250115T100000'), [utc(2025, 0, 15, 9)]],
    ['a quoted TZID without VTIMEZONE', calendar(vevent('UID:p', 'DTSTART;TZID="America/New_York":20250115T100000')),
      [utc(2025, 0, 15, 15)]],
    ['Outlook\'s display name as TZID', calendar(outlookZone, vevent('UID:p', `DTSTART;TZID="${outlookName}":20250715T100000`)),
      [utc(2025, 6, 15, 8)]],
    ['a daily series over the change in New York', calendar(newYorkZone, vevent('UID:p',
      'DTSTART;TZID=America/New_York:20250307T090000', 'RRULE:FREQ=DAILY;COUNT=4')),
    [utc(2025, 2, 7, 14), utc(2025, 2, 8, 14), utc(2025, 2, 9, 13), utc(2025, 2, 10, 13)]],
    // Sydney: +11 in January; Sunday 30 March at +11, Sunday 6 April after 03:00 at +10.
    ['summer time across the new year', calendar(sydneyZone, vevent('UID:a', 'DTSTART;TZID=Australia/Sydney:20250115T100000'),
      vevent('UID:b', 'DTSTART;TZID=Australia/Sydney:20250330T100000', 'RRULE:FREQ=WEEKLY;COUNT=2')),
    [utc(2025, 0, 14, 23), utc(2025, 2, 29, 23), utc(2025, 3, 6, 0)]],
    ['a zone cut short, before and after the cut', calendar(cutZone, ...['20230715', '20250715', '20251215'].map((d, i) =>
      vevent(`UID:c${i}`, `DTSTART;TZID=Europe/Berlin:${d}T100000`))), [utc(2023, 6, 15, 9), utc(2025, 6, 15, 8), utc(2025, 11, 15, 9)]],
    ['a VTIMEZONE after the events', calendar(vevent('UID:p', 'DTSTART;TZID=Europe/Rome:20250715T100000'), romeZone),
      [utc(2025, 6, 15, 8)]],
    ['a Windows name over the change', calendar(vevent('UID:p', 'DTSTART;TZID=W. Europe Standard Time:20250324T100000',
      'RRULE:FREQ=WEEKLY;COUNT=2')), [march24, march31]],

    // Loose syntax.
    ['rule values in lower case', calendar(vevent('UID:p', 'DTSTART:20250303T100000Z', 'rrule:freq=weekly;byday=mo,we;count=3')),
      [utc(2025, 2, 3, 10), utc(2025, 2, 5, 10), utc(2025, 2, 10, 10)]],
    ['blanks between rule parts', calendar(vevent('UID:p', 'DTSTART:20250303T100000Z', 'RRULE:FREQ=DAILY; COUNT=2; INTERVAL = 2 ')),
      [utc(2025, 2, 3, 10), utc(2025, 2, 5, 10)]],
    ['a zone rule in lower case', calendar(zone('Minuscola',
      observance('DAYLIGHT', '+0100', '+0200', 'DTSTART:19700329T020000', 'RRULE:freq=yearly;bymonth=3;byday=-1su'),
      observance('STANDARD', '+0200', '+0100', 'DTSTART:19701025T030000', 'RRULE:freq=yearly;bymonth=10;byday=-1su')),
    vevent('UID:p', 'DTSTART;TZID=Minuscola:20250715T100000')), [utc(2025, 6, 15, 8)]],
    ['an empty EXDATE excludes nothing, nor an empty value after a comma', calendar(vevent('UID:p', 'DTSTART:20250303T100000Z',
      'RRULE:FREQ=DAILY;COUNT=3', 'EXDATE:', 'EXDATE;TZID=Europe/Rome:', 'EXDATE:20250305T100000Z,', 'RDATE;VALUE=DATE:')),
    [utc(2025, 2, 3, 10), utc(2025, 2, 4, 10)]],
    ['a byte-order mark, LF, tab folds in a TZID and blank lines',
      `\ufeff${one('DTSTART;TZID=Europe/R\r\n\tome:20250115T100000').replace('END:VEVENT', '\r\nEND:VEVENT').replace(/\r\n/g, '\n')}`,
      [utc(2025, 0, 15, 9)]],
  ];
}

// A series that began long ago, seen in a window of its later life: [name, feed, window, starts].
function windowCases() {
  return [
    // 540 weeks from Sunday 4 January 2015 (WKST=SU) to Sunday 11 May 2025: an even count, so the
    // week of 11 May is one of the series' and the week of 18 May is not.
    ['every other week since 2015, Sunday weeks', one('DTSTART:20150105T090000Z',
      'RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;WKST=SU'), [utc(2025, 4, 11), utc(2025, 4, 25)],
    [utc(2025, 4, 12, 9), utc(2025, 4, 14, 9)]],
    // 511 weeks from Monday 4 January 2016 to Monday 20 October 2025: odd, so 20 October is
    // skipped and 27 October, after the change to winter time, is 10:00 CET.
    ['every other Monday since 2016, over the change', one('DTSTART;TZID=Europe/Rome:20160104T100000',
      'RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO'), [utc(2025, 9, 20), utc(2025, 10, 4)], [utc(2025, 9, 27, 9)]],
    // Kiritimati is 14 hours ahead of UTC, Pago Pago 11 behind: 23:30 in Kiritimati is 09:30 UTC
    // the day before; 23:00 on 12 May in Pago Pago is 10:00 UTC on 13 May, a date before the
    // window's. The exclusion at the window's start sits at the end of a long list.
    ['a long EXDATE list and an RDATE far from UTC, at the window\'s edges', one('DTSTART;TZID=Pacific/Kiritimati:20200101T233000',
      'RRULE:FREQ=DAILY', `EXDATE;TZID=Pacific/Kiritimati:${Array.from({ length: 60 }, (_, k) => `2020${String(k % 12 + 1).padStart(2, '0')}15T233000`).join(',')},20250513T233000`,
      'RDATE;TZID=Pacific/Pago_Pago:20200601T100000,20250512T230000'),
    [utc(2025, 4, 13, 9, 30), utc(2025, 4, 14, 9, 30)], [utc(2025, 4, 13, 10), utc(2025, 4, 14, 9, 30)]],
    ['a birthday since 1990', one('DTSTART;VALUE=DATE:19900512', 'RRULE:FREQ=YEARLY'), [local(2025, 4, 10), local(2025, 4, 14)],
      [local(2025, 4, 12)]],
  ];
}

/** Registers the producers' shapes (each feed's starts, in order). */
export function producerCaseTests() {
  it.each(cases())('%s', (_, text, starts) => {
    expect(isoStarts(parseEvents(text, ...EVERYTHING))).toEqual(isoStarts([...starts].sort((a, b) => a - b).map((start) => ({ start }))));
  });

  it.each(windowCases())('%s', (_, text, window, starts) => {
    expect(isoStarts(parseEvents(text, ...window))).toEqual(isoStarts(starts.map((start) => ({ start }))));
  });

  it('reads Apple\'s extra properties and alarms around the event', () => {
    const text = calendar(vevent('UID:mela', 'DTSTART:20250303T100000Z', 'SUMMARY:Caff\r\n è con \ud83d\r\n \ude00',
      'X-APPLE-STRUCTURED-LOCATION;VALUE=URI;X-ADDRESS="Via Roma 1\\nRoma";X-APPLE-RADIUS=70;X-TITLE="Sala: 2; piano":geo:41.9,12.5',
      'X-APPLE-TRAVEL-ADVISORY-BEHAVIOR:AUTOMATIC', 'URL;VALUE=URI:https://zoom.us/j/123456',
      'BEGIN:VALARM', 'ACTION:NONE', 'TRIGGER;VALUE=DATE-TIME:19760401T005545Z', 'X-APPLE-DEFAULT-ALARM:TRUE', 'END:VALARM'));
    expect(parseEvents(text, ...EVERYTHING)).toEqual([{ id: `mela-${utc(2025, 2, 3, 10)}`, title: 'Caffè con \ud83d\ude00',
      start: utc(2025, 2, 3, 10), link: 'https://zoom.us/j/123456' }]);
  });
}
