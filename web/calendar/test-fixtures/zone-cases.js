// The time-zone cases of parseEvents, run by one test file per process time zone: the local
// expectations are worked out with the process's own Date, after the file has set TZ.

import { expect, it } from 'vitest';
import { parseEvents } from '../read-feed.js';
import { calendar, fixedZone, isoStarts, romeZone, utcStamp, vevent } from './feeds.js';

const local = (...fields) => new Date(...fields).getTime();
const one = (dtstart, ...zones) => calendar(...zones, vevent('UID:z', dtstart));

function cases() {
  const lastLocal = local(2025, 2, 31, 9, 0);
  return [
    ['a UTC time', one('DTSTART:20250115T100000Z'), [Date.UTC(2025, 0, 15, 10, 0)]],
    ['the UTC mark wins over a TZID', one('DTSTART;TZID=Europe/Rome:20250115T100000Z', romeZone), [Date.UTC(2025, 0, 15, 10, 0)]],
    ['the feed\'s VTIMEZONE, standard time', one('DTSTART;TZID=Europe/Rome:20250115T100000', romeZone), [Date.UTC(2025, 0, 15, 9, 0)]],
    ['the feed\'s VTIMEZONE, daylight time', one('DTSTART;TZID=Europe/Rome:20250715T100000', romeZone), [Date.UTC(2025, 6, 15, 8, 0)]],
    ['a VTIMEZONE of any name', one('DTSTART;TZID=Ufficio Mumbai:20250115T100000', fixedZone('Ufficio Mumbai', '+0530')),
      [Date.UTC(2025, 0, 15, 4, 30)]],
    ['a VTIMEZONE named UTC that is not', one('DTSTART;TZID=UTC:20250115T100000', fixedZone('UTC', '+0300')),
      [Date.UTC(2025, 0, 15, 7, 0)]],
    ['TZID compared exactly: local time', one('DTSTART;TZID=ufficio centrale:20250115T100000', fixedZone('Ufficio centrale', '+0300')),
      [local(2025, 0, 15, 10, 0)]],
    ['TZID compared exactly: another spelling is read as a zone name', one('DTSTART;TZID=europe/rome:20250115T100000',
      fixedZone('Europe/Rome', '+0300')), [Date.UTC(2025, 0, 15, 9, 0)]],
    ['a known zone name without VTIMEZONE: that zone', one('DTSTART;TZID=America/Chicago:20250115T100000'),
      [Date.UTC(2025, 0, 15, 16, 0)]],
    ['"UTC" without VTIMEZONE', one('DTSTART;TZID=UTC:20250115T100000'), [Date.UTC(2025, 0, 15, 10, 0)]],
    ['"GMT" without VTIMEZONE', one('DTSTART;TZID=GMT:20250115T100000'), [Date.UTC(2025, 0, 15, 10, 0)]],
    ['"Z" without VTIMEZONE', one('DTSTART;TZID=Z:20250115T100000'), [Date.UTC(2025, 0, 15, 10, 0)]],
    ['a floating time: local time', one('DTSTART:20250115T100000'), [local(2025, 0, 15, 10, 0)]],
    ['an all-day event: local midnight', one('DTSTART;VALUE=DATE:20250115'), [local(2025, 0, 15)]],
    ['an all-day event in summer: local midnight', one('DTSTART;VALUE=DATE:20250715'), [local(2025, 6, 15)]],
    ['a local-time series keeps its wall clock over the change of time',
      calendar(vevent('UID:z', 'DTSTART;TZID=Atlantide/Capitale:20250317T090000', 'RRULE:FREQ=WEEKLY')),
      [local(2025, 2, 24, 9, 0), local(2025, 2, 31, 9, 0)]],
    ['a local-time series ends at a UTC UNTIL, inclusive',
      calendar(vevent('UID:z', 'DTSTART:20250303T090000', `RRULE:FREQ=WEEKLY;UNTIL=${utcStamp(lastLocal)}`)),
      [local(2025, 2, 24, 9, 0), lastLocal]],
    ['a long-running local-time series, jumped over',
      calendar(vevent('UID:z', 'DTSTART:20230306T090000', 'RRULE:FREQ=WEEKLY;BYDAY=MO')),
      [local(2025, 2, 24, 9, 0), local(2025, 2, 31, 9, 0)]],
    ['an all-day weekly series: local midnights',
      calendar(vevent('UID:z', 'DTSTART;VALUE=DATE:20240101', 'RRULE:FREQ=WEEKLY;BYDAY=MO,WE')),
      [local(2025, 2, 24), local(2025, 2, 26), local(2025, 2, 31)]],
    ['a series in the feed\'s zone keeps its wall clock over the change of time',
      calendar(romeZone, vevent('UID:z', 'DTSTART;TZID=Europe/Rome:20240318T100000', 'RRULE:FREQ=WEEKLY')),
      [Date.UTC(2025, 2, 24, 9, 0), Date.UTC(2025, 2, 31, 8, 0)]],
    ['a DATE EXDATE takes the date on the series\' own wall clock',
      calendar(fixedZone('Kiritimati', '+1400'), vevent('UID:z', 'DTSTART;TZID=Kiritimati:20250320T020000',
        'RRULE:FREQ=DAILY;COUNT=9', 'EXDATE;VALUE=DATE:20250325,20250327')),
      [23, 24, 26, 28].map((d) => Date.UTC(2025, 2, d - 1, 12, 0))],
  ];
}

/** Registers the shared cases; the window is the last full week of March 2025, changes included. */
export function zoneCaseTests() {
  const from = Date.UTC(2025, 2, 22, 12, 0);
  const to = Date.UTC(2025, 3, 1, 12, 0);
  it.each(cases())('%s', (_, text, starts) => {
    const inWindow = starts.every((s) => s >= from && s <= to);
    const found = parseEvents(text, inWindow ? from : -1e15, inWindow ? to : 1e15);
    expect(isoStarts(found)).toEqual(isoStarts(starts.map((start) => ({ start }))));
  });

  it('reads another VTIMEZONE of the same feed for another TZID', () => {
    const text = calendar(romeZone, fixedZone('Ufficio Mumbai', '+0530'),
      vevent('UID:a', 'DTSTART;TZID=Europe/Rome:20250115T100000'),
      vevent('UID:b', 'DTSTART;TZID=Ufficio Mumbai:20250115T100000'));
    expect(parseEvents(text, 0, 1e15).map((e) => e.start)).toEqual([Date.UTC(2025, 0, 15, 4, 30), Date.UTC(2025, 0, 15, 9, 0)]);
  });

  it('keeps one day per occurrence even where the local day is 23 hours long', () => {
    const text = calendar(vevent('UID:z', 'DTSTART;VALUE=DATE:20250329', 'RRULE:FREQ=DAILY;COUNT=3'));
    expect(parseEvents(text, 0, 1e15).map((e) => e.start)).toEqual(
      [local(2025, 2, 29), local(2025, 2, 30), local(2025, 2, 31)]);
  });
}
