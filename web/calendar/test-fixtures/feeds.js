// Small builders for iCalendar test feeds.

export const MINUTE = 60_000;
export const HOUR = 3_600_000;
export const DAY = 86_400_000;

/** A VCALENDAR around the given components (arrays of lines), CR LF line ends. */
export function calendar(...components) {
  return ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Prova//Feed di test//IT', ...components.flat(),
    'END:VCALENDAR', ''].join('\r\n');
}

export const vevent = (...lines) => ['BEGIN:VEVENT', ...lines, 'END:VEVENT'];

const pad = (n) => String(n).padStart(2, '0');

/** An epoch instant as an iCalendar UTC date-time ("…Z"). */
export function utcStamp(ms) {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}T`
    + `${pad(d.getUTCHours())}${pad(d.getUTCMinutes())}${pad(d.getUTCSeconds())}Z`;
}

/** The wall clock of an epoch instant read as UTC, as a floating iCalendar date-time. */
export const wallStamp = (ms) => utcStamp(ms).slice(0, -1);

// Rome as calendar services export it: CET with CEST from the last Sunday of March to the last
// Sunday of October.
export const romeZone = [
  'BEGIN:VTIMEZONE', 'TZID:Europe/Rome', 'X-LIC-LOCATION:Europe/Rome',
  'BEGIN:DAYLIGHT', 'TZOFFSETFROM:+0100', 'TZOFFSETTO:+0200', 'TZNAME:CEST',
  'DTSTART:19700329T020000', 'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU', 'END:DAYLIGHT',
  'BEGIN:STANDARD', 'TZOFFSETFROM:+0200', 'TZOFFSETTO:+0100', 'TZNAME:CET',
  'DTSTART:19701025T030000', 'RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU', 'END:STANDARD',
  'END:VTIMEZONE',
];

/** A zone with one fixed offset such as "+0530", under any TZID. */
export function fixedZone(tzid, offset) {
  return ['BEGIN:VTIMEZONE', `TZID:${tzid}`, 'BEGIN:STANDARD', `TZOFFSETFROM:${offset}`,
    `TZOFFSETTO:${offset}`, 'TZNAME:FIX', 'DTSTART:19700101T000000', 'END:STANDARD', 'END:VTIMEZONE'];
}

/** The starts of a parse result as ISO texts, for readable failures. */
export const isoStarts = (events) => events.map((e) => new Date(e.start).toISOString());
