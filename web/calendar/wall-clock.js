// Wall clocks (milliseconds on a zone-less time line) and the zones that turn them into
// instants. A zone is { epochOf(wall), wallOf(ms) }.

import { daysInMonth } from './calendar-days.js';

export const DAY_MS = 86_400_000;

/** Wall-clock fields as milliseconds on a zone-less time line (years below 100 stay as they are). */
export function wallMs(year, month, day, hour = 0, minute = 0, second = 0) {
  const ms = Date.UTC(year, month - 1, day, hour, minute, second);
  if (year >= 100) return ms;
  const d = new Date(ms);
  d.setUTCFullYear(year);
  return d.getTime();
}

export const utcZone = {
  epochOf: (wall) => wall,
  wallOf: (ms) => ms,
};

function localMs(year, month, day, hour, minute, second) {
  const d = new Date(year, month - 1, day, hour, minute, second);
  if (year < 100) d.setFullYear(year, month - 1, day);
  return d.getTime();
}

// The engine already reads a local wall clock as RFC 5545 wants: in a gap with the offset from
// before it, in an overlap as its first occurrence.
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

/**
 * A zone from its offset (milliseconds, east positive) at each instant. A wall clock that
 * happens twice means its first occurrence; one skipped by a change takes the offset from
 * before the change (RFC 5545 3.3.5). Assumes at most one change within a day of any time.
 */
export function zoneFromOffsets(offsetAt) {
  // Wall-clock day → its one offset, or null when the offset changes near that day.
  const days = new Map();
  const exact = (wall) => {
    const before = offsetAt(wall - DAY_MS);
    const after = offsetAt(wall + DAY_MS);
    if (before === after) return wall - before;
    const early = wall - before;
    if (offsetAt(early) === before) return early;
    const late = wall - after;
    if (offsetAt(late) === after) return late;
    return early; // skipped by the change
  };
  return {
    epochOf(wall) {
      const day = Math.floor(wall / DAY_MS);
      let offset = days.get(day);
      if (offset === undefined) {
        const first = offsetAt(day * DAY_MS - DAY_MS);
        const last = offsetAt(day * DAY_MS + 2 * DAY_MS);
        offset = first === last && offsetAt(day * DAY_MS) === first ? first : null;
        if (days.size >= 10_000) days.clear(); // a zone may live as long as the page
        days.set(day, offset);
      }
      return offset === null ? exact(wall) : wall - offset;
    },
    wallOf(ms) {
      return ms + offsetAt(ms);
    },
  };
}

// Date and date-time values as ical.js's parser leaves them (jCal form). WORKAROUND (ical.js
// 2.2): a date written without VALUE=DATE ("DTSTART:20020101") comes out of the date-time
// reader as "2002-01-01T::", read here as the date it is.
const DATE_VALUE = /^(\d{4})-(\d{2})-(\d{2})$/;
const DATE_TIME_VALUE = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z?)$/;
const BARE_DATE_VALUE = /^(\d{4})-(\d{2})-(\d{2})T::$/;

/**
 * One date or date-time value in jCal form (a PERIOD counts by its start): { wall, isDate,
 * isUtc }. Throws on a value that is no valid date or date-time.
 */
export function readWallValue(type, raw) {
  if (type === 'period') {
    raw = Array.isArray(raw) ? raw[0] : typeof raw === 'string' ? raw.split('/')[0] : raw;
    type = 'date-time';
  }
  if (typeof raw !== 'string' || (type !== 'date' && type !== 'date-time')) throw new TypeError('not a date or date-time');
  let match = (type === 'date' ? DATE_VALUE : DATE_TIME_VALUE).exec(raw);
  let isDate = type === 'date';
  if (!match && type === 'date-time') {
    match = BARE_DATE_VALUE.exec(raw);
    isDate = Boolean(match);
  }
  if (!match) throw new TypeError('not a date or date-time');
  const [year, month, day, hour = 0, minute = 0, second = 0] = match.slice(1, 7).map((v) => Number(v || 0));
  const valid = year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month)
    && hour <= 23 && minute <= 59 && second <= 60;
  if (!valid) throw new RangeError('invalid date or time');
  return { wall: wallMs(year, month, day, hour, minute, second), isDate, isUtc: !isDate && match[7] === 'Z' };
}
