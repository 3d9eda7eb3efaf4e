// The recurrence set of one series, walked in ascending order of start with ical.js's rule
// iterator: DTSTART, every RRULE and the RDATEs merged, repeats dropped, EXDATEs removed (a DATE
// EXDATE removes every occurrence on that wall-clock date). At most MAX_OCCURRENCES are taken,
// counted from the series' first occurrence, and the walk ends at the first one after the window.

import ICAL from 'ical.js';
import { DAY_MS, timeAtWall, wallOfTime } from './feed-zones.js';

export const MAX_OCCURRENCES = 1000;

// Walking a weekly series from years ago one occurrence at a time costs ical.js tens of
// microseconds each; simple periodic rules jump to just before the window instead (see below).
// Zone offsets stay within a day either way, so this margin keeps every skipped one before it.
const SKIP_MARGIN_MS = 3 * DAY_MS;

// ical.js never returns from some impossible rules (FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30). Past this
// many candidate dates without end the series is given up as unreadable.
const CANDIDATE_BUDGET = 10_000;

const FREQ_UNIT_MS = { SECONDLY: 1000, MINUTELY: 60_000, HOURLY: 3_600_000, DAILY: DAY_MS, WEEKLY: DAY_MS };
const WEEKDAYS = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];

const weekdayOf = (wall) => new Date(wall).getUTCDay();
const dayOf = (wall) => Math.floor(wall / DAY_MS);

function ruleIterator(rule, startTime) {
  const iterator = rule.iterator(startTime.clone());
  const check = iterator.check_contracting_rules;
  let budget = CANDIDATE_BUDGET;
  iterator.check_contracting_rules = function checkWithBudget() {
    if (--budget < 0) throw new Error('recurrence rule does not converge');
    return check.call(this);
  };
  return iterator;
}

// UNTIL read on the series' own wall clock, since the iterator walks floating times.
function alignedUntil(until, start) {
  if (until.zone === ICAL.Timezone.utcTimezone) {
    return timeAtWall(start.zone.toWall(wallOfTime(until)), false);
  }
  if (until.isDate && !start.time.isDate) {
    // A DATE UNTIL on a timed series: the whole of that day is still in.
    return timeAtWall(wallOfTime(until) + DAY_MS - 1000, false);
  }
  const floating = until.clone();
  floating.zone = ICAL.Timezone.localTimezone;
  return floating;
}

function alignedRule(rule, start, count) {
  const aligned = rule.clone();
  if (count !== undefined) aligned.count = count;
  if (rule.until) aligned.until = alignedUntil(rule.until, start);
  return aligned;
}

// Takes occurrences in ascending order; returns false once the walk is over.
function occurrenceTaker(exclusions, from, to, visit, taken) {
  const { instants, days } = exclusions;
  let previous = NaN;
  return (ms, day) => {
    if (ms === previous) return true;
    previous = ms;
    if (instants.has(ms) || days.has(day)) return true;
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
    this.ms = this.zone.toEpoch(t);
    this.day = dayOf(wallOfTime(t));
  }
}

function walkMerged(series, from, to, visit) {
  const { start } = series;
  const fixed = [start, ...series.rdates].sort((a, b) => a.ms - b.ms);
  const take = occurrenceTaker(series.exclusions, from, to, visit, 0);
  let heads = null;
  let next = 0;
  for (;;) {
    const item = next < fixed.length ? fixed[next] : null;
    // No rule gives anything before DTSTART: the iterators start only once the walk passes it.
    if (!heads && (!item || item.ms > start.ms)) heads = series.rules.map((rule) => new RuleHead(rule, start));
    let head = null;
    if (heads) {
      for (const h of heads) if (h.ms < (head ? head.ms : Infinity)) head = h;
    }
    if (head && (!item || head.ms < item.ms)) {
      if (!take(head.ms, head.day)) return;
      head.advance();
    } else if (item) {
      if (!take(item.ms, dayOf(item.wall))) return;
      next += 1;
    } else {
      return;
    }
  }
}

// A rule whose occurrences repeat with a fixed period on the wall clock, `perPeriod` in each
// period: FREQ=SECONDLY…WEEKLY with INTERVAL, WKST and plain BYDAY (DAILY and WEEKLY) only, and
// a DTSTART that is itself an occurrence. For these the occurrences before any wall clock
// DTSTART + k·period number exactly k·perPeriod, so the walk can start there.
function periodicPlan(rule, start, exclusions) {
  const unit = FREQ_UNIT_MS[rule.freq];
  const interval = rule.interval;
  if (!unit || !Number.isInteger(interval) || interval < 1) return null;
  const parts = Object.keys(rule.parts);
  if (parts.some((p) => p !== 'BYDAY')) return null;
  const subDaily = unit < DAY_MS;
  if (subDaily && (start.time.isDate || parts.length || exclusions.days.size)) return null;

  const step = interval * unit * (rule.freq === 'WEEKLY' ? 7 : 1);
  if (!parts.length) {
    return { period: step, perPeriod: 1, isMember: (offset) => offset % step === 0 };
  }
  const byday = rule.parts.BYDAY;
  if (!byday.every((d) => WEEKDAYS.includes(d))) return null;
  const weekdays = new Set(byday.map((d) => WEEKDAYS.indexOf(d)));
  if (!weekdays.has(weekdayOf(start.wall))) return null;

  if (rule.freq === 'DAILY') {
    const period = lcm(interval, 7) * DAY_MS;
    let perPeriod = 0;
    for (let w = start.wall; w < start.wall + period; w += step) if (weekdays.has(weekdayOf(w))) perPeriod += 1;
    return {
      period,
      perPeriod,
      isMember: (offset) => offset % step === 0 && weekdays.has(weekdayOf(start.wall + offset)),
    };
  }
  const weekStart = rule.wkst - 1; // ical.js counts weekdays from SUNDAY = 1
  const weekIndex = (wall) => (dayOf(wall) - ((weekdayOf(wall) - weekStart + 7) % 7)) / 7;
  const firstWeek = weekIndex(start.wall);
  return {
    period: step,
    perPeriod: weekdays.size,
    isMember(offset) {
      const wall = start.wall + offset;
      return offset % DAY_MS === 0 && weekdays.has(weekdayOf(wall))
        && (weekIndex(wall) - firstWeek) % interval === 0;
    },
  };
}

function gcd(a, b) {
  return b ? gcd(b, a % b) : a;
}

function lcm(a, b) {
  return (a / gcd(a, b)) * b;
}

// Occurrences in [DTSTART, endWall) that the EXDATEs remove (at most one per day: no BYHOUR here).
function excludedBefore(exclusions, plan, start, endWall) {
  const removed = new Set();
  const within = (wall) => wall >= start.wall && wall < endWall && plan.isMember(wall - start.wall);
  for (const ms of exclusions.instants) {
    const wall = start.zone.toWall(ms);
    if (within(wall) && start.zone.toEpoch(timeAtWall(wall, start.time.isDate)) === ms) removed.add(wall);
  }
  const timeOfDay = start.wall - dayOf(start.wall) * DAY_MS;
  for (const day of exclusions.days) {
    const wall = day * DAY_MS + timeOfDay;
    if (within(wall)) removed.add(wall);
  }
  return removed.size;
}

function walkPeriodic(series, plan, from, to, visit) {
  const { start } = series;
  const [rule] = series.rules;
  if (start.ms > to) return;
  const skip = Math.floor((from - SKIP_MARGIN_MS - start.ms) / plan.period);
  let origin = start.time;
  let taken = 0;
  let count;
  if (skip >= 1) {
    const skipped = skip * plan.perPeriod;
    const wall = start.wall + skip * plan.period;
    taken = skipped - excludedBefore(series.exclusions, plan, start, wall);
    if (taken >= MAX_OCCURRENCES) return;
    if (rule.count) {
      count = rule.count - skipped;
      if (count <= 0) return;
    }
    origin = timeAtWall(wall, start.time.isDate);
  }
  const take = occurrenceTaker(series.exclusions, from, to, visit, taken);
  // DTSTART always counts as the first occurrence, even where the rule's UNTIL lies before it.
  if (skip < 1 && !take(start.ms, dayOf(start.wall))) return;
  const iterator = ruleIterator(alignedRule(rule, start, count), origin);
  for (let t = iterator.next(); t; t = iterator.next()) {
    if (!take(start.zone.toEpoch(t), dayOf(wallOfTime(t)))) return;
  }
}

/**
 * Calls visit(ms) for each occurrence of the series that starts within [from, to].
 * `series`: { start, rules: ICAL.Recur[], rdates: feed times, exclusions: { instants: Set of
 * epoch ms, days: Set of wall-clock day numbers } }, feed times as readFeedTime gives them.
 */
export function walkSeries(series, from, to, visit) {
  if (series.rules.length === 1 && series.rdates.length === 0) {
    const plan = periodicPlan(series.rules[0], series.start, series.exclusions);
    if (plan) {
      walkPeriodic(series, plan, from, to, visit);
      return;
    }
  }
  walkMerged(series, from, to, visit);
}
