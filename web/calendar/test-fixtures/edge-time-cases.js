// Times that once came out wrong whenever the process's zone differed from the feed's, run by one
// test file per process time zone: local expectations use the process's own Date, after the file
// has set TZ.

import { expect, it } from 'vitest';
import { parseEvents } from '../read-feed.js';
import { MINUTE, calendar, vevent } from './feeds.js';

const local = (...fields) => new Date(...fields).getTime();
const utc = Date.UTC;
const one = (dtstart, ...lines) => calendar(vevent('UID:t', dtstart, 'SUMMARY:Riunione', ...lines));

// An all-day weekly series (Tuesdays and Thursdays from 19 February 2026) whose Thursday the 26th
// is moved to Friday the 27th by an instance that names the old day as a midnight of `tzid`.
const movedAllDay = (tzid) => calendar(
  vevent('UID:giorni', 'DTSTART;VALUE=DATE:20260219', 'RRULE:FREQ=WEEKLY;BYDAY=TU,TH', 'SUMMARY:Serie'),
  vevent('UID:giorni', `RECURRENCE-ID;TZID=${tzid}:20260226T000000`, 'DTSTART;VALUE=DATE:20260227', 'SUMMARY:Spostata'));

// [name, feed, from, to, expected [start, title] pairs]
function cases() {
  const week = [utc(2026, 1, 23), utc(2026, 2, 2, 12)];
  const movedWeek = () => [[local(2026, 1, 24), 'Serie'], [local(2026, 1, 27), 'Spostata']];
  const all = [0, 1e15];
  const at = (ms) => [[ms, 'Riunione']];
  return [
    ['an all-day series moved by a Windows-zone midnight', movedAllDay('W. Europe Standard Time'), ...week, movedWeek()],
    ['an all-day series moved by a London midnight', movedAllDay('GMT Standard Time'), ...week, movedWeek()],
    ['an all-day series moved by an IANA-zone midnight', movedAllDay('Asia/Tokyo'), ...week, movedWeek()],
    ['a change of offset at x:01 (St John\'s, 2010)', one('DTSTART;TZID=America/St_Johns:20100314T010500'), ...all,
      at(utc(2010, 2, 14, 3, 35))],
    ['a change of offset at x:01 (Moncton, 2006)', one('DTSTART;TZID=America/Moncton:20060402T010500'), ...all,
      at(utc(2006, 3, 2, 4, 5))],
    ['a change of offset at x:01 (Goose Bay, 2010)', one('DTSTART;TZID=America/Goose_Bay:20100314T010500'), ...all,
      at(utc(2010, 2, 14, 4, 5))],
    ['a change of offset off the hour (Casey, 2020)', one('DTSTART;TZID=Antarctica/Casey:20201004T030500'), ...all,
      at(utc(2020, 9, 3, 16, 5))],
    ['a skipped day, window opening before it', one('DTSTART;TZID=Pacific/Apia:20111104T120000', 'RRULE:FREQ=WEEKLY'),
      utc(2011, 11, 30, 9), utc(2011, 11, 31, 10), at(utc(2011, 11, 30, 22))],
    ['a skipped day, window opening within it', one('DTSTART;TZID=Pacific/Apia:20111104T120000', 'RRULE:FREQ=WEEKLY'),
      utc(2011, 11, 30, 10), utc(2011, 11, 31, 10), at(utc(2011, 11, 30, 22))],
    ['a skipped day, window opening at its instant', one('DTSTART;TZID=Pacific/Apia:20111104T120000', 'RRULE:FREQ=WEEKLY'),
      utc(2011, 11, 30, 22), utc(2011, 11, 30, 22), at(utc(2011, 11, 30, 22))],
    ['"Mountain Standard Time (Mexico)" is Mazatlán', one('DTSTART;TZID=Mountain Standard Time (Mexico):20250115T100000'),
      ...all, at(utc(2025, 0, 15, 17))],
    ['"Central Asia Standard Time" is Bishkek', one('DTSTART;TZID=Central Asia Standard Time:20250115T100000'),
      ...all, at(utc(2025, 0, 15, 4))],
    ['a Windows name still read', one('DTSTART;TZID=Tokyo Standard Time:20250115T100000'), ...all, at(utc(2025, 0, 15, 1))],
    ...[['EST5EDT', 15], ['CET', 9], ['EET', 8], ['MET', 9], ['WET', 10], ['EST', 15], ['MST', 17], ['HST', 20]]
      .map(([name, hour]) => [`a one-part name behind a path: ${name}`,
        one(`DTSTART;TZID=/mozilla.org/20050126_1/${name}:20250115T100000`), ...all, at(utc(2025, 0, 15, hour))]),
    ['a one-part name behind a path in summer: PST8PDT', one('DTSTART;TZID=/mozilla.org/20050126_1/PST8PDT:20250715T100000'),
      ...all, at(utc(2025, 6, 15, 17))],
    ['a rule that never matches keeps DTSTART and the RDATE',
      one('DTSTART:20250115T090000Z', 'RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30', 'RDATE:20250116T090000Z'), ...all,
      [[utc(2025, 0, 15, 9), 'Riunione'], [utc(2025, 0, 16, 9), 'Riunione']]],
    ['a rule that never matches beside one that does',
      one('DTSTART:20250115T090000Z', 'RRULE:FREQ=MONTHLY;BYMONTH=4;BYMONTHDAY=31', 'RRULE:FREQ=DAILY;COUNT=2'), ...all,
      [[utc(2025, 0, 15, 9), 'Riunione'], [utc(2025, 0, 16, 9), 'Riunione']]],
    ['wall times in a clock-change gap count once toward the cap',
      one('DTSTART;TZID=America/New_York:20250309T000000', 'RRULE:FREQ=MINUTELY'), utc(2025, 2, 9, 5), utc(2025, 2, 10, 5),
      Array.from({ length: 1000 }, (_, i) => [utc(2025, 2, 9, 5) + i * MINUTE, 'Riunione'])],
  ];
}

// Feeds that one bad property must not empty: [name, the bad event's lines, its starts].
function badPropertyCases() {
  return [
    ['an empty PERIOD RDATE', ['RDATE;VALUE=PERIOD:'], [utc(2025, 0, 15, 9)]],
    ['a PERIOD list ending in a comma', ['RDATE;VALUE=PERIOD:20250116T090000Z/PT1H,'], [utc(2025, 0, 15, 9), utc(2025, 0, 16, 9)]],
    ['a PERIOD list with an empty item', ['RDATE;VALUE=PERIOD:20250116T090000Z/PT1H,,20250117T090000Z/PT1H'],
      [utc(2025, 0, 15, 9), utc(2025, 0, 16, 9), utc(2025, 0, 17, 9)]],
    ['a PERIOD list folded after its comma', ['RDATE;VALUE=PERIOD:20250116T090000Z/PT1H,', ' 20250117T090000Z/PT1H'],
      [utc(2025, 0, 15, 9), utc(2025, 0, 16, 9), utc(2025, 0, 17, 9)]],
  ];
}

/** Registers the cases. */
export function edgeTimeCaseTests() {
  it.each(cases())('%s', (_, text, from, to, expected) => {
    const found = parseEvents(text, from, to).map((e) => [new Date(e.start).toISOString(), e.title]);
    expect(found).toEqual(expected.map(([start, title]) => [new Date(start).toISOString(), title]));
  });

  it.each(badPropertyCases())('%s costs nothing beyond its own value', (_, lines, starts) => {
    const text = calendar(vevent('UID:prima', 'DTSTART:20250110T090000Z', 'SUMMARY:Prima'),
      vevent('UID:rotta', 'DTSTART:20250115T090000Z', 'SUMMARY:Rotta', ...lines),
      vevent('UID:dopo', 'DTSTART:20250120T090000Z', 'SUMMARY:Dopo'));
    const found = parseEvents(text, 0, 1e15);
    expect(found.map((e) => [e.title, new Date(e.start).toISOString()])).toEqual([['Prima', utc(2025, 0, 10, 9)],
      ...starts.map((s) => ['Rotta', s]), ['Dopo', utc(2025, 0, 20, 9)]].map(([t, s]) => [t, new Date(s).toISOString()]));
  });
}
