// Times of one feed, read into epoch milliseconds. ical.js reads the value syntax and the feed's
// VTIMEZONE rules; which zone a time belongs to is decided here, per feed, so that nothing one feed
// defines can reach the next one through ical.js's global time-zone registry:
//   "…Z"                                   UTC
//   TZID of a VTIMEZONE in this feed        that VTIMEZONE (TZID compared exactly)
//   TZID "UTC", "GMT" or "Z" without one    UTC
//   any other TZID, no TZID, or a DATE      the computer's local time (a DATE at local midnight)
// Times are kept as floating ical.js values (plain wall clock) plus a zone that turns a wall clock
// into an instant, so recurrence rules are walked on the wall clock the feed wrote.

import ICAL from 'ical.js';

const UTC_NAMES = new Set(['UTC', 'GMT', 'Z']);

export const DAY_MS = 86_400_000;

/** Wall-clock fields as milliseconds on a zone-less time line (years below 100 stay as they are). */
export function wallMs(year, month, day, hour = 0, minute = 0, second = 0) {
  const ms = Date.UTC(year, month - 1, day, hour, minute, second);
  if (year >= 100) return ms;
  const d = new Date(ms);
  d.setUTCFullYear(year);
  return d.getTime();
}

export function wallOfTime(t) {
  return wallMs(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

/** A floating ical.js time showing the given wall clock. */
export function timeAtWall(wall, isDate) {
  const d = new Date(wall);
  return isDate
    ? ICAL.Time.fromData({ year: d.getUTCFullYear(), month: d.getUTCMonth() + 1, day: d.getUTCDate(), isDate: true })
    : ICAL.Time.fromData({
      year: d.getUTCFullYear(), month: d.getUTCMonth() + 1, day: d.getUTCDate(),
      hour: d.getUTCHours(), minute: d.getUTCMinutes(), second: d.getUTCSeconds(), isDate: false,
    });
}

function localMs(year, month, day, hour, minute, second) {
  const d = new Date(year, month - 1, day, hour, minute, second);
  if (year < 100) d.setFullYear(year, month - 1, day);
  return d.getTime();
}

// A zone turns a wall clock (an ical.js time) into an instant, and an instant into a wall clock.
export const utcZone = {
  toEpoch: (t) => wallOfTime(t),
  toWall: (ms) => ms,
};

export const localZone = {
  toEpoch: (t) => localMs(t.year, t.month, t.day, t.hour, t.minute, t.second),
  toWall(ms) {
    const d = new Date(ms);
    return wallMs(d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds());
  },
};

class FeedZone {
  constructor(component, tzid) {
    // Built for this feed only and never registered with ICAL.TimezoneService.
    this.timezone = new ICAL.Timezone({ component, tzid });
  }

  toEpoch(t) {
    return wallOfTime(t) - this.timezone.utcOffset(t) * 1000;
  }

  toWall(ms) {
    // The offset depends on the wall clock we are looking for: guess with the UTC one, then correct.
    let wall = ms + this.timezone.utcOffset(timeAtWall(ms, false)) * 1000;
    wall = ms + this.timezone.utcOffset(timeAtWall(wall, false)) * 1000;
    return wall;
  }
}

/** The zone resolver of one parsed calendar: TZID (or undefined) → zone. */
export function feedZones(calendar) {
  const definitions = new Map();
  for (const vtimezone of calendar.getAllSubcomponents('vtimezone')) {
    const tzid = vtimezone.getFirstPropertyValue('tzid');
    if (typeof tzid === 'string' && !definitions.has(tzid)) definitions.set(tzid, vtimezone);
  }
  const zones = new Map();
  return function zoneFor(tzid) {
    if (typeof tzid !== 'string') return localZone;
    let zone = zones.get(tzid);
    if (!zone) {
      const definition = definitions.get(tzid);
      if (definition) zone = new FeedZone(definition, tzid);
      else zone = UTC_NAMES.has(tzid) ? utcZone : localZone;
      zones.set(tzid, zone);
    }
    return zone;
  };
}

function checkFields(t) {
  const ok = Number.isInteger(t.year) && t.year >= 1 && t.year <= 9999
    && Number.isInteger(t.month) && t.month >= 1 && t.month <= 12
    && Number.isInteger(t.day) && t.day >= 1 && t.day <= ICAL.Time.daysInMonth(t.month, t.year)
    && Number.isInteger(t.hour) && t.hour >= 0 && t.hour <= 23
    && Number.isInteger(t.minute) && t.minute >= 0 && t.minute <= 59
    && Number.isInteger(t.second) && t.second >= 0 && t.second <= 60;
  if (!ok) throw new RangeError('invalid date or time');
}

/**
 * One value of a DTSTART, RDATE or EXDATE property as { time, zone, wall, ms }: `time` a floating
 * ical.js time, `wall` its wall clock in milliseconds, `ms` the instant. Throws on a value that is
 * no date or date-time.
 */
export function readFeedTime(type, raw, tzid, zoneFor) {
  if (type === 'period') {
    raw = Array.isArray(raw) ? raw[0] : typeof raw === 'string' ? raw.split('/')[0] : raw;
    type = 'date-time';
  }
  if (typeof raw !== 'string') throw new TypeError('not a date or date-time');
  let time;
  let zone;
  if (type === 'date') {
    time = ICAL.Time.fromDateString(raw);
    zone = localZone;
  } else if (type === 'date-time') {
    time = ICAL.Time.fromDateTimeString(raw);
    zone = raw.endsWith('Z') ? utcZone : zoneFor(tzid);
    time.zone = ICAL.Timezone.localTimezone;
  } else {
    throw new TypeError('not a date or date-time');
  }
  checkFields(time);
  return { time, zone, wall: wallOfTime(time), ms: zone.toEpoch(time) };
}
