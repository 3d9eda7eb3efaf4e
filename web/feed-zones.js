// Times of one feed, read into epoch milliseconds. ical.js reads the value syntax and the feed's
// VTIMEZONE rules; which zone a time belongs to is decided here, per feed, so that nothing one feed
// defines can reach the next one through ical.js's global time-zone registry:
//   "…Z"                                   UTC
//   TZID of a VTIMEZONE in this feed        that VTIMEZONE (TZID compared exactly)
//   TZID "UTC", "GMT" or "Z" without one    UTC
//   any other TZID, no TZID, or a DATE      the computer's local time (a DATE at local midnight)
// A time is kept as its wall clock (milliseconds on a zone-less time line) plus a zone that turns
// it into an instant, so that recurrence rules are walked on the wall clock the feed wrote.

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

// A zone turns a wall clock into an instant and back, both in milliseconds.
export const utcZone = {
  epochOf: (wall) => wall,
  wallOf: (ms) => ms,
};

export const localZone = {
  epochOf(wall) {
    const d = new Date(wall);
    return localMs(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate(),
      d.getUTCHours(), d.getUTCMinutes(), d.getUTCSeconds());
  },
  wallOf(ms) {
    const d = new Date(ms);
    return wallMs(d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds());
  },
};

const SEEN = 'seen';

class FeedZone {
  constructor(component, tzid) {
    // Built for this feed only and never registered with ICAL.TimezoneService.
    this.timezone = new ICAL.Timezone({ component, tzid });
    // Wall-clock day → its offset in seconds when the day has no change of offset, null when it
    // has one, SEEN after a first look.
    this.dayOffsets = new Map();
  }

  // ical.js's offset lookup is slow, and the times near one window fall on a few days: a day
  // asked for twice gets its offset worked out once for all its times.
  offsetAt(wall) {
    const day = Math.floor(wall / DAY_MS);
    let offset = this.dayOffsets.get(day);
    if (offset === undefined) {
      this.dayOffsets.set(day, SEEN);
    } else if (offset === SEEN) {
      const first = this.timezone.utcOffset(timeAtWall(day * DAY_MS, false));
      const last = this.timezone.utcOffset(timeAtWall(day * DAY_MS + DAY_MS - 1000, false));
      offset = first === last ? first : null;
      this.dayOffsets.set(day, offset);
    }
    if (typeof offset === 'number') return offset;
    return this.timezone.utcOffset(timeAtWall(wall, false));
  }

  epochOf(wall) {
    return wall - this.offsetAt(wall) * 1000;
  }

  wallOf(ms) {
    // The offset depends on the wall clock we are looking for: guess with the UTC one, then correct.
    const guess = ms + this.offsetAt(ms) * 1000;
    return ms + this.offsetAt(guess) * 1000;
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

// Date and date-time values as ical.js's parser leaves them (jCal form).
const DATE_VALUE = /^(\d{4})-(\d{2})-(\d{2})$/;
const DATE_TIME_VALUE = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z?)$/;

/** One date or date-time of the feed: its wall clock, whether it is a DATE, and its zone. */
export class FeedTime {
  constructor(wall, isDate, zone) {
    this.wall = wall;
    this.isDate = isDate;
    this.zone = zone;
    this.instant = undefined;
  }

  /** The instant in epoch milliseconds, worked out on first use. */
  get ms() {
    if (this.instant === undefined) this.instant = this.zone.epochOf(this.wall);
    return this.instant;
  }

  /** The wall clock as a floating ical.js time. */
  get time() {
    return timeAtWall(this.wall, this.isDate);
  }

  /** False when the time surely lies outside [from, to]: no offset reaches a whole day. */
  mayFallWithin(from, to) {
    return this.wall >= from - DAY_MS && this.wall <= to + DAY_MS;
  }
}

/**
 * One value of a DTSTART, RDATE or EXDATE property, as ical.js's parser gives it (a PERIOD
 * counts by its start). Throws on a value that is no valid date or date-time.
 */
export function readFeedTime(type, raw, tzid, zoneFor) {
  if (type === 'period') {
    raw = Array.isArray(raw) ? raw[0] : typeof raw === 'string' ? raw.split('/')[0] : raw;
    type = 'date-time';
  }
  const match = typeof raw === 'string' && (type === 'date' ? DATE_VALUE : DATE_TIME_VALUE).exec(raw);
  if (!match || (type !== 'date' && type !== 'date-time')) throw new TypeError('not a date or date-time');
  const [year, month, day, hour = 0, minute = 0, second = 0] = match.slice(1, 7).map(Number);
  const valid = year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= ICAL.Time.daysInMonth(month, year)
    && hour <= 23 && minute <= 59 && second <= 60;
  if (!valid) throw new RangeError('invalid date or time');
  const wall = wallMs(year, month, day, hour, minute, second);
  if (type === 'date') return new FeedTime(wall, true, localZone);
  return new FeedTime(wall, false, match[7] === 'Z' ? utcZone : zoneFor(tzid));
}
