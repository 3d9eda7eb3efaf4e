// Feeds under a megabyte that cost the reader far more than their size: what a broken export or
// a hostile server can send. Each is made on demand, so no large fixture is kept.

const CRLF = '\r\n';

const calendar = (lines) => ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Orvandel costly feeds//IT', ...lines, 'END:VCALENDAR', '']
  .join(CRLF);

// A counted rule from long before any window is walked from its DTSTART, day by day through
// centuries, to find the few days it allows (29 February that is also a given weekday).
const MINUTES = Array.from({ length: 53 }, (_, m) => m).join(',');
export const costlyRule = (i) => `FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=29;BYHOUR=3;BYMINUTE=${MINUTES};COUNT=${200000 + i}`;
const COSTLY_START = 'DTSTART:17000101T000000Z';

/** One event holding `rules` costly RRULEs (4,000 make 0.9 MB). */
export function manyRulesFeed({ rules = 4000 } = {}) {
  const lines = ['BEGIN:VEVENT', 'UID:molte-regole', COSTLY_START, 'SUMMARY:Molte regole'];
  for (let i = 0; i < rules; i++) lines.push(`RRULE:${costlyRule(i)}`);
  lines.push('END:VEVENT');
  return calendar(lines);
}

/** `events` events with one costly RRULE each. */
export function manyCostlyEventsFeed({ events = 5000 } = {}) {
  const lines = [];
  for (let i = 0; i < events; i++) {
    lines.push('BEGIN:VEVENT', `UID:costosa-${i}`, COSTLY_START, `RRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=29;BYDAY=MO;COUNT=${1000 + i}`,
      `SUMMARY:Regola ${i}`, 'END:VEVENT');
  }
  return calendar(lines);
}

/**
 * `zones` events, each with a TZID of `segments` path segments that names no zone, so that
 * every tail of the path is a name to look up.
 */
export function longZonePathsFeed({ zones = 20, segments = 20000 } = {}) {
  const lines = [];
  for (let z = 0; z < zones; z++) {
    // One-letter segments keep the feed small; the last one makes every tail a name of its own.
    const tzid = [...Array.from({ length: segments - 1 }, (_, i) => 'abcdefghij'[i % 10]), `z${z}`].join('/');
    lines.push('BEGIN:VEVENT', `UID:zona-${z}`, `DTSTART;TZID=${tzid}:20251020T090000`, `SUMMARY:Zona ${z}`, 'END:VEVENT');
  }
  return calendar(lines);
}

/** The costly feeds by name, at the sizes that reach a megabyte or nearly. */
export const costlyFeeds = {
  'one event, 4,000 costly rules': () => manyRulesFeed(),
  '5,000 events, one costly rule each': () => manyCostlyEventsFeed(),
  '20 TZIDs of 20,000 path segments': () => longZonePathsFeed(),
};
