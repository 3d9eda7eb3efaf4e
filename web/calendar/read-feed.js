// Reading one iCalendar feed into the calls that start within a time window.

import ICAL from 'ical.js';
import { DAY_MS, feedZones, readFeedTime } from './feed-times.js';
import { findMeetingLink } from './meeting-links.js';
import { checksForText, createReadBudget, isTooCostly } from './read-budget.js';
import { walkSeries } from './recurrence-set.js';

const UNTITLED = 'Meeting';
// Stands in for the UID of events that have none, so that those starting together share an id.
const MISSING_UID = '';

// WORKAROUND (ical.js 2.2): some exports write date-times under VALUE=DATE
// ("DTSTART;VALUE=DATE:20110804T120000"), which ical.js would cut to the date; the label is
// dropped so that the time the value plainly says is kept.
const MISLABELLED_DATE_TIME = /VALUE=DATE(?=[;:])[^\r\n:]*:\d{8}T\d/i;
const MISLABELLED_DATE_TIME_LINE = /^([A-Za-z-]+(?:;[^\r\n:]*)?);VALUE=DATE(?=[;:])([^\r\n:]*):(\d{8}T\d{6}Z?(?:,\d{8}T\d{6}Z?)*)(?=\r?$)/gim;

// WORKAROUND (ical.js 2.2): rule parts and their values are case-insensitive, but ical.js
// refuses "freq=weekly" and would fail the whole feed, and it passes over a part written after a
// space ("; COUNT=2"), which makes a series endless: such rules are put in upper case without
// blanks first.
const RULE_NAME = '(?:[Rr][Rr]|[Ee][Xx][Rr])[Uu][Ll][Ee](?:;[^\r\n:]*)?:';
const LOOSE_RULE = new RegExp(`^${RULE_NAME}[^\r\n]*[a-z \t]`, 'm');
const RULE_LINE = new RegExp(`^(${RULE_NAME})([^\r\n]*)`, 'gm');

// WORKAROUND (ical.js 2.2): an empty item of a PERIOD list ("RDATE;VALUE=PERIOD:", a trailing
// comma) makes it fail the whole text; such items are dropped (an empty list drops its line).
// Lines are unfolded first so that a list folded after its comma stays whole.
const PERIOD_LIST = /VALUE=PERIOD(?=[;:])/i;
const PERIOD_LINE = /^([A-Za-z-]+;[^\r\n:]*VALUE=PERIOD(?=[;:])[^\r\n:]*):([^\r\n]*)(\r?\n|$)/gim;
const FOLD = /\r?\n[ \t]/g;

function dropEmptyPeriods(text) {
  return text.replace(FOLD, '').replace(PERIOD_LINE, (line, name, value, end) => {
    const items = value.split(',').filter((item) => item.trim() !== '');
    return items.length ? `${name}:${items.join(',')}${end}` : '';
  });
}

// WORKAROUND (ical.js 2.2): what it makes of an empty date or date-time ("EXDATE:", or a list
// ending in a comma) instead of refusing it.
const EMPTY_VALUE = /^--(?:T::)?$/;

/**
 * The single top-level component of the text, or null when the text cannot be read. A value
 * that ical.js refuses while parsing (an RRULE with an unknown FREQ, say) fails the whole feed.
 */
function readCalendar(text) {
  if (typeof text !== 'string') return null;
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  if (MISLABELLED_DATE_TIME.test(text)) text = text.replace(MISLABELLED_DATE_TIME_LINE, '$1$2:$3');
  if (PERIOD_LIST.test(text)) text = dropEmptyPeriods(text);
  if (LOOSE_RULE.test(text)) text = text.replace(RULE_LINE, (_, name, value) => name + value.toUpperCase().replace(/[ \t]+/g, ''));
  let jcal;
  try {
    jcal = ICAL.parse(text);
  } catch (error) {
    // WORKAROUND (ical.js 2.2): broken syntax comes as ParserError, or as TypeError where the
    // parser loses its place (a property outside every component); ical.js's value checks
    // throw plain errors.
    if (error instanceof ICAL.parse.ParserError || error instanceof TypeError) return null;
    throw new Error(`Valore non valido nel feed iCal (${error.message})`, { cause: error });
  }
  // One component comes back as itself; none or several as a list of components.
  if (!Array.isArray(jcal) || typeof jcal[0] !== 'string') return null;
  return new ICAL.Component(jcal);
}

function propertyTime(property, raw, zoneFor) {
  return readFeedTime(property.type, raw, property.getParameter('tzid'), zoneFor);
}

// The dates (as ical.js writes them, "2025-10-20…") that a window can reach with a series'
// RDATEs and EXDATEs: two days either side hold every offset. Null when the window runs beyond
// four-digit years, where the texts no longer sort as dates.
function windowDays(from, to) {
  const lo = new Date(from - 2 * DAY_MS);
  const hi = new Date(to + 2 * DAY_MS);
  if (!(lo.getUTCFullYear() >= 1000 && hi.getUTCFullYear() <= 9999)) return null;
  return { lo: lo.toISOString().slice(0, 10), hi: `${hi.toISOString().slice(0, 10)}T99` };
}

// Whether a date value may matter within the window; a value of any other shape is left to the
// full reader, which rejects what it cannot read.
function mayMatter(raw, days) {
  const text = Array.isArray(raw) ? raw[0] : raw;
  if (!days || typeof text !== 'string' || text.charCodeAt(4) !== 45 || text.charCodeAt(7) !== 45) return true;
  return text >= days.lo && text <= days.hi;
}

function readSeries(vevent, start, zoneFor, from, to) {
  const days = windowDays(from, to);
  const rules = vevent.getAllProperties('rrule').map((property) => {
    const rule = property.getFirstValue();
    if (!(rule instanceof ICAL.Recur)) throw new TypeError('unreadable RRULE');
    return rule;
  });
  const rdates = [];
  for (const property of vevent.getAllProperties('rdate')) {
    for (const raw of property.jCal.slice(3)) {
      if (mayMatter(raw, days) && !EMPTY_VALUE.test(raw)) rdates.push(propertyTime(property, raw, zoneFor));
    }
  }
  const exclusions = { times: [], days: new Set() };
  for (const property of vevent.getAllProperties('exdate')) {
    for (const raw of property.jCal.slice(3)) {
      if (!mayMatter(raw, days) || EMPTY_VALUE.test(raw)) continue; // nothing to exclude here
      const time = propertyTime(property, raw, zoneFor);
      if (time.isDate) exclusions.days.add(Math.floor(time.wall / DAY_MS));
      else exclusions.times.push(time);
    }
  }
  return { start, rules, rdates, exclusions };
}

/**
 * The starts of one VEVENT within [from, to], as { ms, day } (day: the wall-clock day number of
 * an all-day occurrence, else NaN); throws when the event is unreadable.
 */
function eventStarts(vevent, zoneFor, from, to, budget) {
  const dtstart = vevent.getFirstProperty('dtstart');
  if (!dtstart) return [];
  const start = propertyTime(dtstart, dtstart.jCal[3], zoneFor);
  const dayOf = (wall) => (start.isDate ? Math.floor(wall / DAY_MS) : NaN);
  // A changed instance stands alone, even if it carries a rule of its own.
  if (vevent.hasProperty('recurrence-id') || !(vevent.hasProperty('rrule') || vevent.hasProperty('rdate'))) {
    return start.mayFallWithin(from, to) && start.ms >= from && start.ms <= to ? [{ ms: start.ms, day: dayOf(start.wall) }] : [];
  }
  const starts = [];
  walkSeries(readSeries(vevent, start, zoneFor, from, to), from, to, (ms, wall) => starts.push({ ms, day: dayOf(wall) }), budget);
  return starts;
}

/**
 * The original starts that changed instances replace, by UID: { times (epoch ms), days (the
 * wall-clock day each RECURRENCE-ID writes, in its own zone) }. A moved meeting is written as its
 * series plus a VEVENT with the same UID whose RECURRENCE-ID names the occurrence it replaces
 * (RFC 5545 3.8.4.4); without this the old time would remind as well. An all-day series is
 * matched by day: Exchange names its days as midnights of its own zone.
 */
function replacedStarts(vevents, zoneFor) {
  const replaced = new Map();
  for (const vevent of vevents) {
    const property = vevent.getFirstProperty('recurrence-id');
    const uid = vevent.getFirstPropertyValue('uid');
    if (!property || typeof uid !== 'string') continue;
    try {
      const time = propertyTime(property, property.jCal[3], zoneFor);
      const { ms } = time;
      if (!replaced.has(uid)) replaced.set(uid, { times: new Set(), days: new Set() });
      replaced.get(uid).times.add(ms);
      replaced.get(uid).days.add(Math.floor(time.wall / DAY_MS));
    } catch (error) {
      if (isTooCostly(error)) throw error;
      // An unreadable RECURRENCE-ID replaces nothing; its event is skipped when read.
    }
  }
  return replaced;
}

/** The entries of one VEVENT within the window; throws when the event cannot be read. */
function readEvent(vevent, zoneFor, from, to, replaced, budget) {
  const uid = vevent.getFirstPropertyValue('uid');
  let starts = eventStarts(vevent, zoneFor, from, to, budget);
  const gone = !vevent.hasProperty('recurrence-id') && typeof uid === 'string' && replaced.get(uid);
  if (gone) starts = starts.filter(({ ms, day }) => !(Number.isNaN(day) ? gone.times.has(ms) : gone.days.has(day)));
  if (!starts.length) return [];
  const summary = vevent.getFirstPropertyValue('summary');
  const title = typeof summary === 'string' && summary !== '' ? summary : UNTITLED;
  const link = findMeetingLink(vevent);
  const prefix = typeof uid === 'string' ? uid : MISSING_UID;
  return starts.map(({ ms: start }) => ({ id: `${prefix}-${start}`, title, start, link }));
}

/**
 * The calls of one iCalendar feed that start within [from, to] (epoch milliseconds, both
 * inclusive), as { id, title, start, link } sorted by start; an empty list for unreadable text.
 * Throws when ical.js refuses a value of the feed, and when the feed costs more work than
 * `budget` allows (a FeedTooCostlyError).
 */
export function parseEvents(text, from, to, budget = undefined) {
  const calendar = readCalendar(text);
  if (!calendar) return [];
  budget ??= createReadBudget(checksForText(text));
  const zoneFor = feedZones(calendar, budget);
  const vevents = calendar.getAllSubcomponents('vevent');
  const replaced = replacedStarts(vevents, zoneFor);
  const seen = new Set();
  const events = [];
  for (const vevent of vevents) {
    let found;
    try {
      found = readEvent(vevent, zoneFor, from, to, replaced, budget);
    } catch (error) {
      // An event that cannot be read is skipped; a feed that costs too much fails whole.
      if (isTooCostly(error)) throw error;
      continue;
    }
    for (const event of found) {
      if (seen.has(event.id)) continue;
      seen.add(event.id);
      events.push(event);
    }
  }
  return events.sort((a, b) => a.start - b.start);
}
