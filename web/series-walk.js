// The recurrence set of one series, walked in ascending order of start: DTSTART, every RRULE (by
// ical.js's rule iterator) and the RDATEs merged, repeats dropped, EXDATEs removed (a DATE EXDATE
// removes every occurrence on that wall-clock date). At most MAX_OCCURRENCES are taken, counted
// from the series' first occurrence, and the walk ends at the first one after the window.
//
// Rules are walked on the series' own wall clock (floating ical.js times); the series' zone turns
// each occurrence into an instant.

import ICAL from 'ical.js';
import { DAY_MS, timeAtWall, wallOfTime } from './feed-zones.js';

export const MAX_OCCURRENCES = 1000;

// ical.js takes tens of microseconds per occurrence, so walking a weekly series from years ago
// is slow; simple periodic rules jump to just before the window instead (see periodicPlan).
// Wall clock and instant differ by less than a day, so this margin keeps what is jumped over
// before the window.
const JUMP_MARGIN_MS = DAY_MS;

// ical.js never returns from some impossible rules (FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30). Past this
// many candidate dates without an occurrence the series is given up as unreadable; the longest
// real gaps (a 29 February, say) take a few thousand.
// ruleIterator counts the candidates by wrapping the iterator's private `next` and
// `check_contracting_rules`, as ical.js 2.2.1 (pinned in package.json) has them;
// ical-override.test.js fails when an update changes them.
const CANDIDATES_PER_OCCURRENCE = 3000;

const FREQ_UNIT_MS = { SECONDLY: 1000, MINUTELY: 60_000, HOURLY: 3_600_000, DAILY: DAY_MS, WEEKLY: DAY_MS };
const WEEKDAYS = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];

const weekdayOf = (wall) => new Date(wall).getUTCDay();
const dayOf = (wall) => Math.floor(wall / DAY_MS);

function ruleIterator(rule, startTime) {
  const iterator = rule.iterator(startTime);
  const { next, check_contracting_rules: check } = iterator;
  let budget = 0;
  iterator.next = function nextWithBudget(...args) {
    budget = CANDIDATES_PER_OCCURRENCE;
    return next.apply(this, args);
  };
  iterator.check_contracting_rules = function checkWithBudget() {
    budget -= 1;
    if (budget < 0) throw new Error('recurrence rule does not converge');
    return check.call(this);
  };
  return iterator;
}

// A rule's UNTIL as a floating time on the series' wall clock.
function alignedUntil(until, start) {
  if (until.zone === ICAL.Timezone.utcTimezone) {
    return timeAtWall(start.zone.wallOf(wallOfTime(until)), false);
  }
  if (until.isDate && !start.isDate) {
    // A DATE UNTIL on a timed series: the whole of that day is still in.
    return timeAtWall(wallOfTime(until) + DAY_MS - 1000, false);
  }
  const floating = until.clone();
  floating.zone = ICAL.Timezone.localTimezone;
  return floating;
}

function alignedRule(rule, start) {
  const data = { freq: rule.freq, interval: rule.interval, wkst: rule.wkst };
  for (const [part, values] of Object.entries(rule.parts)) data[part] = values;
  if (rule.count) data.count = rule.count;
  if (rule.until) data.until = alignedUntil(rule.until, start);
  return new ICAL.Recur(data);
}

// The latest instant a rule's UNTIL can stand for, whichever wall clock it is read on.
function untilBound(rule) {
  if (!rule.until) return Infinity;
  const wall = wallOfTime(rule.until);
  return rule.until.zone === ICAL.Timezone.utcTimezone ? wall : wall + 2 * DAY_MS;
}

function surelyAfter(feedTime, to) {
  if (feedTime.wall > to + DAY_MS) return true;
  return feedTime.wall >= to - DAY_MS && feedTime.ms > to;
}

// The excluded instants that can matter to a walk from the wall clock `fromWall` to `to`: only
// those need converting (an instant lies within a day of its wall clock, and what is excluded
// after `to` changes nothing).
function excludedInstants({ times }, fromWall, to) {
  const instants = new Set();
  for (const time of times) {
    if (time.wall >= fromWall - 2 * DAY_MS && time.wall <= to + 2 * DAY_MS) instants.add(time.ms);
  }
  return instants;
}

// Takes occurrences in ascending order, from the wall clock `fromWall` on; returns false once
// the walk is over.
function occurrenceTaker(exclusions, fromWall, from, to, visit, taken) {
  const instants = excludedInstants(exclusions, fromWall, to);
  const { days } = exclusions;
  let previous = NaN;
  return (ms, wall) => {
    if (ms === previous) return true;
    previous = ms;
    if (instants.has(ms) || days.has(dayOf(wall))) return true;
    taken += 1;
    if (ms > to) return false;
    if (ms >= from) visit(ms);
    return taken < MAX_OCCURRENCES;
  };
}

class RuleHead {
  constructor(rule, start) {
    this.zone = start.zone;
    this.iterator = ruleIterator(alignedRule(rule, start), start.time);
    this.advance();
  }

  advance() {
    const t = this.iterator.next();
    if (!t) {
      this.ms = Infinity;
      return;
    }
    this.wall = wallOfTime(t);
    this.ms = this.zone.epochOf(this.wall);
  }
}

function walkMerged(series, from, to, visit) {
  const { start } = series;
  const fixed = [start, ...series.rdates].sort((a, b) => a.ms - b.ms);
  const take = occurrenceTaker(series.exclusions, -Infinity, from, to, visit, 0);
  let heads = null;
  let next = 0;
  for (;;) {
    const item = next < fixed.length ? fixed[next] : null;
    // No rule gives anything before DTSTART: the iterators start once the walk passes it.
    if (!heads && (!item || item.ms > start.ms)) heads = series.rules.map((rule) => new RuleHead(rule, start));
    let head = null;
    if (heads) {
      for (const h of heads) if (h.ms < (head ? head.ms : Infinity)) head = h;
    }
    if (head && (!item || head.ms < item.ms)) {
      if (!take(head.ms, head.wall)) return;
      head.advance();
    } else if (item) {
      if (!take(item.ms, item.wall)) return;
      next += 1;
    } else {
      return;
    }
  }
}

// A rule whose occurrences repeat on the wall clock with a fixed period, `perPeriod` of them in
// each: FREQ=SECONDLY…WEEKLY with INTERVAL, WKST and plain BYDAY (DAILY and WEEKLY) only, whose
// DTSTART is itself an occurrence. Before the wall clock DTSTART + k·period lie exactly
// k·perPeriod occurrences, and from there they go on period by period at `offsetsFrom` apart.
function periodicPlan(rule, start, exclusions) {
  const unit = FREQ_UNIT_MS[rule.freq];
  const interval = rule.interval;
  if (!unit || !Number.isInteger(interval) || interval < 1) return null;
  const parts = Object.keys(rule.parts);
  if (parts.some((p) => p !== 'BYDAY')) return null;
  // Several occurrences a day would make a DATE EXDATE remove more than one.
  if (unit < DAY_MS && (start.isDate || parts.length || exclusions.days.size)) return null;

  const step = interval * unit * (rule.freq === 'WEEKLY' ? 7 : 1);
  if (!parts.length) {
    return { period: step, perPeriod: 1, isMember: (offset) => offset % step === 0, offsetsFrom: () => [0] };
  }
  const byday = rule.parts.BYDAY;
  if (!byday.every((d) => WEEKDAYS.includes(d))) return null;
  const weekdays = new Set(byday.map((d) => WEEKDAYS.indexOf(d)));
  if (!weekdays.has(weekdayOf(start.wall))) return null;

  let period;
  let isMember;
  let candidateStep;
  if (rule.freq === 'DAILY') {
    period = lcm(interval, 7) * DAY_MS;
    candidateStep = step;
    isMember = (offset) => offset % step === 0 && weekdays.has(weekdayOf(start.wall + offset));
  } else {
    period = step;
    candidateStep = DAY_MS;
    const weekStart = rule.wkst - 1; // ical.js numbers weekdays from SUNDAY = 1
    const weekStartDay = (wall) => dayOf(wall) - ((weekdayOf(wall) - weekStart + 7) % 7);
    const firstWeekStart = weekStartDay(start.wall);
    isMember = (offset) => {
      const wall = start.wall + offset;
      return offset % DAY_MS === 0 && weekdays.has(weekdayOf(wall))
        && ((weekStartDay(wall) - firstWeekStart) / 7) % interval === 0;
    };
  }
  // The occurrences within one period from an occurrence, as offsets from it.
  const offsetsFrom = (offset) => {
    const found = [];
    for (let o = 0; o < period; o += candidateStep) if (isMember(offset + o)) found.push(o);
    return found;
  };
  return { period, perPeriod: offsetsFrom(0).length, isMember, offsetsFrom };
}

function gcd(a, b) {
  return b ? gcd(b, a % b) : a;
}

function lcm(a, b) {
  return (a / gcd(a, b)) * b;
}

// How many occurrences in [DTSTART, endWall) the EXDATEs remove (at most one a day here).
function excludedBefore(exclusions, plan, start, endWall) {
  const removed = new Set();
  const within = (wall) => wall >= start.wall && wall < endWall && plan.isMember(wall - start.wall);
  for (const time of exclusions.times) {
    // Only those within a day of the range can remove anything in it.
    if (time.wall < start.wall - 2 * DAY_MS || time.wall >= endWall + 2 * DAY_MS) continue;
    // In the series' own zone the wall clocks compare as they are.
    const wall = time.zone === start.zone ? time.wall : start.zone.wallOf(time.ms);
    if (within(wall) && (time.zone === start.zone || start.zone.epochOf(wall) === time.ms)) removed.add(wall);
  }
  const timeOfDay = start.wall - dayOf(start.wall) * DAY_MS;
  for (const day of exclusions.days) {
    const wall = day * DAY_MS + timeOfDay;
    if (within(wall)) removed.add(wall);
  }
  return removed.size;
}

// Continues a periodic series from the occurrence at `origin` (a wall clock), with `taken`
// occurrences before it and `count` (or undefined) left to give.
function continuePeriodic(series, plan, origin, taken, count, from, to, visit) {
  const { start } = series;
  const [rule] = series.rules;
  // A UTC UNTIL is an instant; any other is a wall clock of the series.
  const untilIsInstant = rule.until && rule.until.zone === ICAL.Timezone.utcTimezone;
  const until = rule.until ? (untilIsInstant ? wallOfTime(rule.until) : wallOfTime(alignedUntil(rule.until, start))) : Infinity;
  const offsets = plan.offsetsFrom(origin - start.wall);
  const take = occurrenceTaker(series.exclusions, origin, from, to, visit, taken);
  for (let base = origin; ; base += plan.period) {
    for (const offset of offsets) {
      const wall = base + offset;
      if (count === 0 || (!untilIsInstant && wall > until)) return;
      const ms = start.zone.epochOf(wall);
      if (untilIsInstant && ms > until) return;
      if (count !== undefined) count -= 1;
      if (!take(ms, wall)) return;
    }
  }
}

function walkPeriodic(series, plan, from, to, visit) {
  const { start } = series;
  const [rule] = series.rules;
  if (surelyAfter(start, to)) return;
  const periods = Math.floor((from - JUMP_MARGIN_MS - start.wall) / plan.period);
  if (periods < 1) {
    // Near the window: ical.js walks it. DTSTART always counts first, even past UNTIL.
    const take = occurrenceTaker(series.exclusions, start.wall, from, to, visit, 0);
    if (!take(start.ms, start.wall)) return;
    const iterator = ruleIterator(alignedRule(rule, start), start.time);
    for (let t = iterator.next(); t; t = iterator.next()) {
      const wall = wallOfTime(t);
      if (!take(start.zone.epochOf(wall), wall)) return;
    }
    return;
  }
  const skipped = periods * plan.perPeriod;
  const count = rule.count ? rule.count - skipped : undefined;
  if (count !== undefined && count <= 0) return;
  const origin = start.wall + periods * plan.period;
  const taken = skipped - excludedBefore(series.exclusions, plan, start, origin);
  if (taken >= MAX_OCCURRENCES) return;
  continuePeriodic(series, plan, origin, taken, count, from, to, visit);
}

/**
 * Calls visit(ms) for each occurrence of the series that starts within [from, to].
 * `series`: { start, rules: ICAL.Recur[], rdates, exclusions: { times, days: Set of wall-clock
 * day numbers } }, with start, rdates and the excluded times as readFeedTime gives them.
 */
export function walkSeries(series, from, to, visit) {
  const { start, rules, rdates } = series;
  // When every rule ended before the window, only DTSTART may still be in it.
  if (!rdates.length && rules.every((rule) => untilBound(rule) < from)) {
    if (start.mayFallWithin(from, to) && start.ms >= from && start.ms <= to) {
      const take = occurrenceTaker(series.exclusions, start.wall, from, to, visit, 0);
      take(start.ms, start.wall);
    }
    return;
  }
  if (rules.length === 1 && !rdates.length) {
    const plan = periodicPlan(rules[0], start, series.exclusions);
    if (plan) {
      walkPeriodic(series, plan, from, to, visit);
      return;
    }
  }
  walkMerged(series, from, to, visit);
}
