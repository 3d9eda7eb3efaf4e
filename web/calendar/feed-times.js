// Times of one feed, read into epoch milliseconds. Which zone a time belongs to is decided here,
// per feed, so that nothing one feed defines can reach the next one:
//   "…Z"                                   UTC
//   TZID of a VTIMEZONE in this feed        that VTIMEZONE (TZID compared exactly)
//   TZID "UTC", "GMT" or "Z" without one    UTC
//   another TZID without one                the zone of that IANA or Windows name
//   a TZID nobody knows, or no TZID         the computer's local time
//   a DATE                                  local midnight
// A time is kept as its wall clock (milliseconds on a zone-less time line) plus a zone that turns
// it into an instant, so that recurrence rules are walked on the wall clock the feed wrote.

import { namedZone } from './zone-from-name.js';
import { vtimezoneZone } from './zone-from-vtimezone.js';
import { DAY_MS, localZone, readWallValue, utcZone } from './wall-clock.js';

export { DAY_MS } from './wall-clock.js';

/** The zone resolver of one parsed calendar: TZID (or undefined) → zone; its work spent from `budget`. */
export function feedZones(calendar, budget) {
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
      zone = (definition && vtimezoneZone(definition, budget)) || namedZone(tzid, budget);
      zones.set(tzid, zone);
    }
    return zone;
  };
}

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
  const { wall, isDate, isUtc } = readWallValue(type, raw);
  if (isDate) return new FeedTime(wall, true, localZone);
  return new FeedTime(wall, false, isUtc ? utcZone : zoneFor(tzid));
}
