import { describe, expect, it } from 'vitest';
import ICAL from 'ical.js';
import { MAX_CHECKS, compileRule } from './recurrence-rule.js';
import { ruleWalls } from './recurrence-set.js';
import { wallMs } from './wall-clock.js';

// "20250107T093000" as a floating ical.js time.
const floating = (text) => ICAL.Time.fromData({
  year: +text.slice(0, 4), month: +text.slice(4, 6), day: +text.slice(6, 8),
  hour: +text.slice(9, 11), minute: +text.slice(11, 13), second: +text.slice(13, 15), isDate: false,
});
const iso = (wall) => new Date(wall).toISOString().slice(0, 19);

function walls(rrule, dtstart, n, fromWall = -Infinity, toWall = Infinity) {
  const recur = ICAL.Recur.fromString(rrule);
  const start = floating(dtstart);
  const startWall = wallMs(start.year, start.month, start.day, start.hour, start.minute, start.second);
  const out = [];
  for (const wall of ruleWalls(compileRule(recur, startWall, false), fromWall, toWall)) {
    if (wall < fromWall) continue;
    out.push(wall);
    if (out.length >= n) break;
  }
  return out.map(iso);
}

function icalWalls(rrule, dtstart, n) {
  const iterator = ICAL.Recur.fromString(rrule).iterator(floating(dtstart));
  const out = [];
  for (let t = iterator.next(); t && out.length < n; t = iterator.next()) {
    out.push(iso(wallMs(t.year, t.month, t.day, t.hour, t.minute, t.second)));
  }
  // DTSTART is the series' own first occurrence, given apart from the rule.
  return out.filter((w) => w !== iso(wallMs(+dtstart.slice(0, 4), +dtstart.slice(4, 6), +dtstart.slice(6, 8),
    +dtstart.slice(9, 11), +dtstart.slice(11, 13), +dtstart.slice(13, 15)))).slice(0, n - 1);
}

// Shapes where ical.js's own iterator follows RFC 5545: it serves as the reference.
const shapes = [
  'FREQ=DAILY', 'FREQ=DAILY;INTERVAL=3', 'FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR', 'FREQ=DAILY;BYMONTH=1,7',
  'FREQ=DAILY;BYHOUR=9,14;BYMINUTE=0,30', 'FREQ=DAILY;BYMONTHDAY=1,15',
  'FREQ=WEEKLY', 'FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR', 'FREQ=WEEKLY;BYDAY=TU,TH;WKST=SU', 'FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,TU;WKST=SU',
  'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9,17', 'FREQ=WEEKLY;BYMONTH=3,4;BYDAY=MO',
  'FREQ=MONTHLY', 'FREQ=MONTHLY;BYDAY=2TU', 'FREQ=MONTHLY;BYDAY=-1FR', 'FREQ=MONTHLY;BYDAY=1MO,3MO',
  'FREQ=MONTHLY;BYMONTHDAY=1,-1', 'FREQ=MONTHLY;INTERVAL=3;BYDAY=TU', 'FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1',
  'FREQ=MONTHLY;BYDAY=SA,SU;BYSETPOS=1,2', 'FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13', 'FREQ=MONTHLY;BYMONTHDAY=-3',
  'FREQ=YEARLY', 'FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU', 'FREQ=YEARLY;BYMONTH=11;BYDAY=1SU', 
  'FREQ=YEARLY;BYYEARDAY=1,100,200', 'FREQ=YEARLY;BYMONTH=1,6;BYDAY=TH',
  'FREQ=YEARLY;INTERVAL=4;BYMONTH=11;BYDAY=TU;BYMONTHDAY=2,3,4,5,6,7,8', 'FREQ=YEARLY;BYDAY=-1MO',
  'FREQ=HOURLY', 'FREQ=HOURLY;INTERVAL=5', 'FREQ=HOURLY;BYHOUR=9,10,11', 'FREQ=HOURLY;INTERVAL=3;BYDAY=MO',
  'FREQ=MINUTELY;INTERVAL=15', 'FREQ=MINUTELY;INTERVAL=20;BYHOUR=9,10,11,12,13,14,15,16', 'FREQ=MINUTELY;BYMINUTE=0,30',
  'FREQ=SECONDLY;INTERVAL=45', 'FREQ=WEEKLY;COUNT=10', 'FREQ=DAILY;UNTIL=20260301T000000',
];
const starts = ['20250107T093000', '20240229T170000', '20251231T234500'];

describe('ruleWalls agrees with ical.js on the shapes it gets right', () => {
  // ical.js gives 1 March for a yearly 29 February.
  const cases = shapes.flatMap((rule) => starts.map((start) => [rule, start]))
    .filter(([rule, start]) => !(rule.startsWith('FREQ=YEARLY') && start.startsWith('20240229')));
  it.each(cases)('%s from %s', (rule, start) => {
    expect(walls(rule, start, 59)).toEqual(icalWalls(rule, start, 60));
  });
});

describe('ruleWalls from a later period gives the same occurrences', () => {
  // A COUNT is worked out arithmetically for these; walking from DTSTART is the reference.
  const counted = ['FREQ=DAILY;COUNT=2000', 'FREQ=DAILY;INTERVAL=3;BYHOUR=8,12;COUNT=1300', 'FREQ=WEEKLY;BYDAY=MO,TH;COUNT=800',
    'FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,WE;WKST=SU;COUNT=300', 'FREQ=HOURLY;INTERVAL=5;BYMINUTE=0,30;COUNT=30000',
    'FREQ=MINUTELY;INTERVAL=7;BYSECOND=0,10;COUNT=200000', 'FREQ=SECONDLY;INTERVAL=97;COUNT=200000',
    'FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=2000', 'FREQ=DAILY;INTERVAL=3;BYDAY=TU,SA;BYHOUR=8,18;COUNT=600',
    'FREQ=DAILY;INTERVAL=14;BYDAY=TU;COUNT=300', 'FREQ=DAILY;INTERVAL=2;BYDAY=WE;COUNT=300',
    'FREQ=HOURLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9,10,11,12,13,14,15,16,17;COUNT=30000', 'FREQ=HOURLY;INTERVAL=6;BYDAY=SU,TU;COUNT=5000',
    'FREQ=HOURLY;INTERVAL=2;BYHOUR=8,9,10,11,12;COUNT=30000', 'FREQ=MINUTELY;INTERVAL=30;BYDAY=FR;BYHOUR=9,10;COUNT=20000',
    'FREQ=MINUTELY;INTERVAL=45;BYDAY=MO;COUNT=20000', 'FREQ=HOURLY;INTERVAL=5;BYDAY=TU;COUNT=20000',
    'FREQ=MONTHLY;COUNT=200', 'FREQ=MONTHLY;BYDAY=TU;BYSETPOS=2;COUNT=200', 'FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=200',
    'FREQ=MONTHLY;BYDAY=2TU;COUNT=200', 'FREQ=MONTHLY;BYDAY=-1FR,-2MO;COUNT=300', 'FREQ=MONTHLY;BYMONTHDAY=1,15;COUNT=300',
    'FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=-3;BYHOUR=9,14;COUNT=200', 'FREQ=MONTHLY;BYDAY=SA,SU;BYSETPOS=1,2,-1;COUNT=400',
    'FREQ=MONTHLY;BYDAY=MO;BYSETPOS=5;COUNT=100', 'FREQ=MONTHLY;BYDAY=1MO,-1MO;COUNT=300', 'FREQ=MONTHLY;BYMONTHDAY=31;COUNT=200',
    'FREQ=MONTHLY;INTERVAL=3;BYDAY=WE,FR;BYHOUR=8,16;BYSETPOS=3,4;COUNT=200',
    'FREQ=MINUTELY;BYMINUTE=5;COUNT=20000', 'FREQ=MINUTELY;INTERVAL=3;BYMINUTE=0,10,20;COUNT=30000',
    'FREQ=HOURLY;BYMINUTE=0,30;BYSETPOS=2;COUNT=30000', 'FREQ=MINUTELY;BYSECOND=0,20,40;BYSETPOS=-1;COUNT=200000',
    'FREQ=SECONDLY;BYMINUTE=0,30;BYSECOND=15;COUNT=20000', 'FREQ=SECONDLY;BYHOUR=9;BYMINUTE=30;BYDAY=MO;COUNT=20000',
    'FREQ=SECONDLY;INTERVAL=30;BYDAY=TU,SA;COUNT=200000'];
  it.each(counted)('%s', (rule) => {
    const subDaily = /HOURLY|MINUTELY|SECONDLY/.test(rule);
    const [from, end] = subDaily ? [Date.UTC(2020, 1, 20), Date.UTC(2020, 1, 26)] : [Date.UTC(2025, 0, 1), Date.UTC(2029, 0, 1)];
    const all = walls(rule, '20200107T093000', 1e7, -Infinity, end).filter((w) => w >= iso(from));
    expect(walls(rule, '20200107T093000', 1e7, from, end)).toEqual(all);
    expect(all.length).toBeGreaterThan(0);
  });

  const moreShapes = ['FREQ=YEARLY;BYDAY=20MO', 'FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO', 'FREQ=YEARLY;BYWEEKNO=1,-1;BYDAY=MO,SU;WKST=SU'];
  it.each(shapes.filter((r) => !r.includes('COUNT')).concat(moreShapes))('%s', (rule) => {
    const subDaily = /HOURLY|MINUTELY|SECONDLY/.test(rule);
    const [from, end] = subDaily ? [Date.UTC(2020, 1, 20), Date.UTC(2020, 1, 26)] : [Date.UTC(2025, 0, 1), Date.UTC(2029, 0, 1)];
    const all = walls(rule, '20200107T093000', 1e7, -Infinity, end).filter((w) => w >= iso(from));
    const jumped = walls(rule, '20200107T093000', 1e7, from, end);
    expect(jumped).toEqual(all);
    expect(all.length).toBeGreaterThan(0);
  });
});

describe('ruleWalls gives the examples of RFC 5545', () => {
  const at = (date) => `${date.slice(0, 4)}-${date.slice(4, 6)}-${date.slice(6, 8)}T${date.length > 8 ? `${date.slice(8, 10)}:${date.slice(10, 12)}` : '09:00'}:00`;
  it.each([
    ['Monday of week 20', '19970512T090000', 'FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO', ['19980511', '19990517']],
    ['every 20th Monday of the year', '19970519T090000', 'FREQ=YEARLY;BYDAY=20MO', ['19980518', '19990517']],
    ['every Thursday in March', '19970313T090000', 'FREQ=YEARLY;BYMONTH=3;BYDAY=TH',
      ['19970320', '19970327', '19980305', '19980312', '19980319', '19980326', '19990304']],
    ['every Friday the 13th', '19970902T090000', 'FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13',
      ['19980213', '19980313', '19981113', '19990813', '20001013']],
    ['the first Saturday after the first Sunday', '19970913T090000', 'FREQ=MONTHLY;BYDAY=SA;BYMONTHDAY=7,8,9,10,11,12,13',
      ['19971011', '19971108', '19971213', '19980110', '19980207', '19980307', '19980411']],
    ['US presidential election day', '19961105T090000', 'FREQ=YEARLY;INTERVAL=4;BYMONTH=11;BYDAY=TU;BYMONTHDAY=2,3,4,5,6,7,8',
      ['20001107', '20041102']],
    ['the third Tuesday, Wednesday or Thursday', '19970904T090000', 'FREQ=MONTHLY;COUNT=3;BYDAY=TU,WE,TH;BYSETPOS=3',
      ['19971007', '19971106']],
    ['the second-to-last weekday', '19970929T090000', 'FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2',
      ['19971030', '19971127', '19971230', '19980129', '19980226', '19980330']],
    ['every 3 hours until 17:00', '19970902T090000', 'FREQ=HOURLY;INTERVAL=3;UNTIL=19970902T170000Z', ['199709021200', '199709021500']],
    ['every 15 minutes, 6 times', '19970902T090000', 'FREQ=MINUTELY;INTERVAL=15;COUNT=6',
      ['199709020915', '199709020930', '199709020945', '199709021000', '199709021015']],
    ['every 20 minutes from 9:00 to 16:40', '19970902T090000', 'FREQ=DAILY;BYHOUR=9,10,11,12,13,14,15,16;BYMINUTE=0,20,40',
      ['199709020920', '199709020940', '199709021000']],
    ['WKST=MO', '19970805T090000', 'FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO', ['19970810', '19970819', '19970824']],
    ['WKST=SU', '19970805T090000', 'FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU', ['19970817', '19970819', '19970831']],
    ['30 February ignored', '20070115T090000', 'FREQ=MONTHLY;BYMONTHDAY=15,30;COUNT=5', ['20070130', '20070215', '20070315', '20070330']],
    ['every other year in January to March', '19970310T090000', 'FREQ=YEARLY;INTERVAL=2;COUNT=10;BYMONTH=1,2,3',
      ['19990110', '19990210', '19990310', '20010110', '20010210', '20010310', '20030110', '20030210', '20030310']],
    ['every third year on days 1, 100 and 200', '19970101T090000', 'FREQ=YEARLY;INTERVAL=3;COUNT=10;BYYEARDAY=1,100,200',
      ['19970410', '19970719', '20000101', '20000409', '20000718', '20030101', '20030410', '20030719', '20060101']],
    ['the third-to-last day of the month', '19970928T090000', 'FREQ=MONTHLY;BYMONTHDAY=-3',
      ['19971029', '19971128', '19971229', '19980129', '19980226']],
  ])('%s', (_, dtstart, rule, expected) => {
    // The 17:00 UNTIL is a wall clock here: the example's zone is left out.
    const text = rule.replace('UNTIL=19970902T170000Z', 'UNTIL=19970902T170000');
    expect(walls(text, dtstart, expected.length)).toEqual(expected.map(at));
  });
});

describe('ruleWalls on rules that can never give an occurrence', () => {
  const compiled = (rule, dtstart) => {
    const t = floating(dtstart);
    return compileRule(ICAL.Recur.fromString(rule), wallMs(t.year, t.month, t.day, t.hour, t.minute, t.second), false);
  };
  // [rule, DTSTART, whether it can ever match]: each rule that never matches beside one that does.
  it.each([
    ['FREQ=MINUTELY;BYSETPOS=2;COUNT=3', '19951020T000000', false],
    ['FREQ=MINUTELY;BYSECOND=0,30;BYSETPOS=2', '19951020T000000', true],
    ['FREQ=SECONDLY;BYSETPOS=-2', '19951020T000000', false],
    ['FREQ=HOURLY;BYMINUTE=0,15,30;BYSETPOS=4', '19951020T000000', false],
    ['FREQ=HOURLY;BYMINUTE=0,15,30;BYSETPOS=-3', '19951020T000000', true],
    ['FREQ=MINUTELY;INTERVAL=2;BYMINUTE=1;COUNT=10', '19951020T000000', false],
    ['FREQ=MINUTELY;INTERVAL=2;BYMINUTE=1', '19951020T000100', true],
    ['FREQ=MINUTELY;INTERVAL=2;BYMINUTE=1,2', '19951020T000100', true],
    ['FREQ=SECONDLY;INTERVAL=2;BYSECOND=1', '19951020T000000', false],
    ['FREQ=SECONDLY;INTERVAL=2;BYSECOND=1', '19951020T000007', true],
    ['FREQ=SECONDLY;INTERVAL=20;BYMINUTE=5;BYSECOND=30', '19951020T000000', false],
    ['FREQ=SECONDLY;INTERVAL=20;BYMINUTE=5;BYSECOND=40', '19951020T000000', true],
    ['FREQ=HOURLY;INTERVAL=2;BYHOUR=1', '19951020T000000', false],
    ['FREQ=HOURLY;INTERVAL=2;BYHOUR=1,2', '19951020T000000', true],
    ['FREQ=HOURLY;INTERVAL=7;BYHOUR=1', '19951020T000000', true],
    ['FREQ=HOURLY;INTERVAL=168;BYDAY=TU', '19951020T000000', false],
    ['FREQ=HOURLY;INTERVAL=168;BYDAY=TU,FR', '19951020T000000', true],
    ['FREQ=MINUTELY;INTERVAL=20160;BYDAY=MO', '19951020T000000', false],
    ['FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30', '19951020T000000', false],
    ['FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29', '19951020T000000', true],
    ['FREQ=MONTHLY;BYMONTH=4,6;BYMONTHDAY=-31', '19951020T000000', false],
  ])('%s from %s', (rule, dtstart, matches) => {
    const compiledRule = compiled(rule, dtstart);
    expect(Boolean(compiledRule.never)).toBe(!matches);
    const found = walls(rule, dtstart, 3, -Infinity, Date.UTC(2030, 0, 1));
    if (matches) expect(found).toHaveLength(3);
    else expect(found).toEqual([]);
  });
});

describe('ruleWalls bounds its work', () => {
  it(`stops a walk after ${MAX_CHECKS} days looked at`, () => {
    // A counted rule with a day part walks from DTSTART: one check a day.
    const found = walls('FREQ=DAILY;BYMONTHDAY=1;COUNT=100000', '17000101T090000', 1e7, -Infinity, Date.UTC(2100, 0, 1));
    const budgetEnd = Date.UTC(1700, 0, 1) + MAX_CHECKS * 86_400_000;
    const last = Date.parse(`${found.at(-1)}Z`);
    expect(last).toBeLessThan(budgetEnd);
    expect(last).toBeGreaterThan(budgetEnd - 32 * 86_400_000);
  });

  it(`stops a sub-daily walk after ${MAX_CHECKS} periods looked at`, () => {
    const found = walls('FREQ=MINUTELY;BYMONTHDAY=1;COUNT=10000000', '20000101T000000', 1e8, -Infinity, Date.UTC(2100, 0, 1));
    expect(found.length).toBeGreaterThan(MAX_CHECKS / 2);
    expect(found.length).toBeLessThan(MAX_CHECKS);
    expect(found.at(-1) < '2010-01-01').toBe(true);
  });

  it('starts a sub-daily walk at the hour that holds its window, not at the day', () => {
    // One hour of seconds before the window at most: 3,600 walls, not a day's 86,400.
    const rule = compileRule(ICAL.Recur.fromString('FREQ=SECONDLY'), wallMs(2020, 1, 1), false);
    const fromWall = wallMs(2020, 2, 1, 23, 30);
    let before = 0;
    for (const wall of ruleWalls(rule, fromWall, fromWall + 1000)) if (wall < fromWall) before += 1;
    expect(before).toBe(1800);
  });
});
