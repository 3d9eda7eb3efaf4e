// A zone defined by a VTIMEZONE of the feed. Its offsets come from every onset of its
// observances: DTSTART, each value of each RDATE, and the RRULE's occurrences; before the first
// onset the earliest observance's TZOFFSETFROM holds.

import { civilFromDays } from './calendar-days.js';
import { isTooCostly, unbounded } from './read-budget.js';
import { compileRule } from './recurrence-rule.js';
import { ruleWalls } from './recurrence-set.js';
import { DAY_MS, readWallValue, wallMs, zoneFromOffsets } from './wall-clock.js';

// A rule's onsets are looked at this far back from the year asked for: a zone's rules change at
// least yearly while they are in force, and one that ended is asked for its last onset apart.
const LOOK_BACK_YEARS = 20;
const MAX_RULE_ONSETS = 5000;

const offsetMs = (property) => {
  const value = property && property.getFirstValue();
  return value && typeof value.toSeconds === 'function' ? value.toSeconds() * 1000 : NaN;
};

function readObservance(component, budget) {
  const to = offsetMs(component.getFirstProperty('tzoffsetto'));
  const fromOffset = offsetMs(component.getFirstProperty('tzoffsetfrom'));
  const from = Number.isNaN(fromOffset) ? to : fromOffset;
  const dtstart = component.getFirstProperty('dtstart');
  if (Number.isNaN(to) || !dtstart) return null;
  // Onsets are written in the local time that holds before them.
  const instant = ({ wall, isUtc }) => (isUtc ? wall : wall - from);
  const start = readWallValue(dtstart.type, dtstart.jCal[3]);
  const onsets = [instant(start)];
  for (const rdate of component.getAllProperties('rdate')) {
    for (const raw of rdate.jCal.slice(3)) {
      try { onsets.push(instant(readWallValue(rdate.type, raw))); } catch { /* an unreadable change date */ }
    }
  }
  const rules = [];
  for (const property of component.getAllProperties('rrule')) {
    const recur = property.getFirstValue();
    if (!recur || !recur.freq) continue;
    const rule = compileRule(recur, start.wall, false, budget);
    let untilMs = Infinity;
    if (recur.until) {
      const u = recur.until;
      const wall = wallMs(u.year, u.month, u.day, u.hour, u.minute, u.second);
      untilMs = u.zone && u.zone.tzid === 'UTC' ? wall : wall - from;
    }
    rules.push({ rule, untilMs });
  }
  return { from, to, onsets, rules };
}

function yearStart(year) {
  return wallMs(year, 1, 1);
}

/**
 * The zone of one VTIMEZONE component, or null when it holds no usable observance. Working out
 * its changes is spent from `budget`, when it is first made and whenever it is asked.
 */
export function vtimezoneZone(component, budget = unbounded) {
  const observances = [];
  for (const sub of component.getAllSubcomponents()) {
    const name = sub.name;
    if (name !== 'standard' && name !== 'daylight') continue;
    try {
      const observance = readObservance(sub, budget);
      if (observance) observances.push(observance);
    } catch (error) {
      if (isTooCostly(error)) throw error;
      // An observance we cannot read gives no onsets.
    }
  }
  if (!observances.length) return null;
  const fixed = [];
  for (const o of observances) for (const at of o.onsets) fixed.push({ at, from: o.from, to: o.to });
  fixed.sort((a, b) => a.at - b.at);
  const before = fixed[0].from;

  const ruleOnsets = (o, r, fromWall, toWall, out) => {
    let n = 0;
    for (const wall of ruleWalls(r.rule, fromWall, toWall, Infinity, budget)) {
      const at = wall - o.from;
      if (at > r.untilMs) break;
      out.push({ at, from: o.from, to: o.to });
      if (++n >= MAX_RULE_ONSETS) break;
    }
  };

  // Year → the onsets that can decide an offset within it, in order.
  const years = new Map();
  const changesFor = (year) => {
    let list = years.get(year);
    if (list) return list;
    const lo = yearStart(year - LOOK_BACK_YEARS);
    const hi = yearStart(year + 2);
    list = [...fixed];
    for (const o of observances) {
      for (const r of o.rules) {
        ruleOnsets(o, r, lo, hi, list);
        if (r.untilMs < lo) ruleOnsets(o, r, r.untilMs - LOOK_BACK_YEARS * 366 * DAY_MS, r.untilMs + DAY_MS, list);
      }
    }
    budget.spend(list.length);
    list.sort((a, b) => a.at - b.at);
    years.set(year, list);
    return list;
  };

  return zoneFromOffsets((ms) => {
    const list = changesFor(civilFromDays(Math.floor(ms / DAY_MS)).y);
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (list[mid].at <= ms) lo = mid + 1;
      else hi = mid;
    }
    return lo === 0 ? before : list[lo - 1].to;
  });
}
