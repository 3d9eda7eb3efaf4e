// The COUNT shortcut: how many occurrences of a counted rule lie before the day a walk starts
// at, worked out without walking from DTSTART, for the rules whose periods (or days) hold the
// same number of occurrences from one to the next.

import { weekdayOf } from './calendar-days.js';
import {
  DAY_S, SUB_DAILY_UNIT_S, applySetPos, matchesDay, periodAtDay, periodDays, periodWalls, subDailyWalls, weekdaysOnly,
} from './recurrence-rule.js';
import { unbounded } from './read-budget.js';
import { DAY_MS } from './wall-clock.js';

// How many of the days dayAt(1) … dayAt(n) have a weekday of the rule's BYDAY, where dayAt(k)
// and dayAt(k + 7) share their weekday.
function weekdaysAmong(rule, dayAt, n) {
  const wanted = new Set(rule.byday.map((d) => d.wd));
  const hits = [0];
  for (let k = 1; k <= 7; k++) hits.push(hits[k - 1] + (wanted.has(weekdayOf(dayAt(k))) ? 1 : 0));
  return Math.floor(n / 7) * hits[7] + hits[n % 7];
}

// For a sub-daily rule whose step divides a day, with no day part but BYDAY: every day it
// allows holds the same times, so the COUNT used before `fromDay` is DTSTART's day plus whole
// days. Null when the walk has to count from DTSTART.
function usedByDay(rule, fromDay, unit, budget) {
  if (DAY_S % (unit * rule.interval) !== 0) return null;
  if (rule.hasDayFilter && !weekdaysOnly(rule)) return null;
  const onDay = (day) => {
    let n = 0;
    for (const wall of subDailyWalls(rule, day, day * DAY_MS, -Infinity, Infinity, budget)) if (wall > rule.startWall) n += 1;
    return n;
  };
  let day = rule.startDay + 1;
  while (day <= rule.startDay + 7 && !matchesDay(rule, day)) day += 1;
  const perDay = day <= rule.startDay + 7 ? onDay(day) : 0;
  const between = fromDay - rule.startDay - 1;
  const days = rule.hasDayFilter ? weekdaysAmong(rule, (k) => rule.startDay + k, between) : between;
  return { fromDay, used: onDay(rule.startDay) + days * perDay };
}

// How many occurrences every month holds for a MONTHLY rule, or null when that varies: days
// 1 to 28 (or the last 28), the first to fourth (or last to fourth-last) weekdays, or positions
// among whole weekdays that even a month with four of each reaches.
function everyMonthHolds(rule) {
  if (rule.bymonth || rule.byyearday || rule.byweekno || (rule.bymonthday && rule.byday)) return null;
  const sameSign = (list) => list.every((v) => v > 0) || list.every((v) => v < 0);
  let days;
  if (rule.bymonthday) {
    if (!sameSign(rule.bymonthday) || rule.bymonthday.some((v) => Math.abs(v) > 28)) return null;
    days = new Set(rule.bymonthday).size;
  } else if (rule.byday.every((d) => d.n !== 0)) {
    const ns = rule.byday.map((d) => d.n);
    if (!sameSign(ns) || ns.some((n) => Math.abs(n) > 4)) return null;
    days = new Set(rule.byday.map((d) => `${d.n}${d.wd}`)).size;
  } else if (rule.byday.every((d) => d.n === 0)) {
    days = new Set(rule.byday.map((d) => d.wd)).size * 4; // at least four of each weekday
  } else {
    return null;
  }
  const listed = days * rule.times.length;
  if (!rule.bysetpos) return rule.byday && rule.byday[0].n === 0 ? null : listed;
  const positions = [...new Set(rule.bysetpos)];
  if (!sameSign(positions) || positions.some((p) => Math.abs(p) > listed)) return null;
  return positions.length;
}

// The walls of a rule's first period, worked out at the budget's cost.
function firstPeriodWalls(rule, budget) {
  const { days } = periodDays(rule, 0);
  budget.spend(days.length * rule.times.length);
  const walls = [];
  for (const day of days) for (const t of rule.times) walls.push(day * DAY_MS + t * 1000);
  return walls;
}

function usedByMonth(rule, fromDay, budget) {
  const perPeriod = everyMonthHolds(rule);
  if (perPeriod === null) return null;
  const periods = periodAtDay(rule, fromDay);
  if (periods < 1) return null;
  const walls = applySetPos(rule, firstPeriodWalls(rule, budget));
  return { fromDay, used: walls.filter((w) => w > rule.startWall).length + (periods - 1) * perPeriod };
}

/**
 * Occurrences after DTSTART that a COUNT has used up before a walk that starts at `fromDay`, when
 * every period (or day) but the first holds as many of them: sub-daily rules (BYSETPOS
 * included) whose filters repeat day by day, DAILY and WEEKLY rules without BYSETPOS and with no
 * day part that varies, MONTHLY rules whose every month holds as many. { fromDay, used }, or
 * null when the walk has to count from DTSTART. The work is spent from `budget`.
 */
export function usedBefore(rule, fromDay, budget = unbounded) {
  if (fromDay <= rule.startDay) return null;
  if (rule.freq === 'MONTHLY') return usedByMonth(rule, fromDay, budget);
  const after = (walls) => walls.filter((w) => w > rule.startWall).length;
  const unit = SUB_DAILY_UNIT_S[rule.freq];
  if (unit) {
    // Filters of the period's own start make some periods empty: counted a day at a time.
    if (rule.hasDayFilter || rule.byhour || rule.hourSlots) return usedByDay(rule, fromDay, unit, budget);
    const step = unit * rule.interval;
    const slots = Math.ceil((fromDay * DAY_S - rule.origin) / step);
    if (slots < 1) return null;
    // Every period holds the same times, BYSETPOS included.
    budget.spend(rule.minutes.length * rule.seconds.length);
    const first = periodWalls(rule, rule.origin);
    return { fromDay, used: after(first) + (slots - 1) * first.length };
  }
  if (rule.bysetpos) return null;
  let perPeriod;
  if (rule.freq === 'DAILY' && rule.hasDayFilter && weekdaysOnly(rule)) {
    // Period k falls on weekday (DTSTART + k·INTERVAL) mod 7: the days repeat every 7 periods.
    const periods = periodAtDay(rule, fromDay);
    if (periods < 1) return null;
    const days = weekdaysAmong(rule, (k) => rule.startDay + k * rule.interval, periods - 1);
    const first = periodDays(rule, 0).days.length ? rule.times.map((t) => rule.startDay * DAY_MS + t * 1000) : [];
    return { fromDay, used: after(first) + days * rule.times.length };
  }
  if (rule.freq === 'DAILY' && !rule.hasDayFilter) perPeriod = rule.times.length;
  else if (rule.freq === 'WEEKLY' && !rule.bymonth) perPeriod = new Set(rule.byday.map((d) => d.wd)).size * rule.times.length;
  else return null;
  const periods = periodAtDay(rule, fromDay);
  if (periods < 1) return null;
  return { fromDay, used: after(firstPeriodWalls(rule, budget)) + (periods - 1) * perPeriod };
}
