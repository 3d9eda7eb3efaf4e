// Zones named by a TZID that the feed does not define: IANA names through the engine's own
// time-zone data, Windows names through CLDR's Windows-to-IANA table (the page build keeps only
// its territory "001" rows).

import windowsZones from 'cldr-core/supplemental/windowsZones.json' with { type: 'json' };
import { unbounded } from './read-budget.js';
import { localZone, utcZone, wallMs, zoneFromOffsets } from './wall-clock.js';

const UTC_NAMES = new Set(['UTC', 'GMT', 'Z']);

// Formatters are costly to build, and a zone's offsets depend on its name alone: both are kept
// from one feed to the next.
const formatters = new Map();
const zones = new Map();

function formatterFor(name) {
  let formatter = formatters.get(name);
  if (formatter === undefined) {
    try {
      formatter = new Intl.DateTimeFormat('en-US', {
        timeZone: name, hourCycle: 'h23', era: 'short',
        year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric',
      });
    } catch {
      formatter = null;
    }
    if (formatters.size >= 1000) formatters.clear();
    formatters.set(name, formatter);
  }
  return formatter;
}

const MAX_CACHED = 20_000;
const QUARTER_MS = 900_000;

function intlZone(formatter) {
  const offsetAt = (at) => {
    const f = {};
    for (const part of formatter.formatToParts(new Date(at))) f[part.type] = part.value;
    const year = f.era === 'BC' || f.era === 'B' ? 1 - Number(f.year) : Number(f.year);
    return wallMs(year, Number(f.month), Number(f.day), Number(f.hour), Number(f.minute), Number(f.second)) - at;
  };
  // Offsets are sampled per quarter hour; where two samples differ the change is found to the
  // second, since some zones changed at x:01 or x:31. Quarter → { before, change, after }.
  const cache = new Map();
  return zoneFromOffsets((ms) => {
    const key = Math.floor(ms / QUARTER_MS);
    let quarter = cache.get(key);
    if (quarter === undefined) {
      const at = key * QUARTER_MS;
      const before = offsetAt(at);
      const after = offsetAt(at + QUARTER_MS);
      let change = Infinity;
      if (after !== before) {
        // The first whole second of the quarter that has the later offset.
        let lo = at / 1000;
        let hi = lo + QUARTER_MS / 1000;
        while (hi - lo > 1) {
          const mid = Math.floor((lo + hi) / 2);
          if (offsetAt(mid * 1000) === before) lo = mid;
          else hi = mid;
        }
        change = hi * 1000;
      }
      quarter = { before, change, after };
      // Zones are kept for the life of the page: the cache must not grow with it.
      if (cache.size >= MAX_CACHED) cache.clear();
      cache.set(key, quarter);
    }
    return ms < quarter.change ? quarter.before : quarter.after;
  });
}

// Windows name → the IANA name CLDR gives for its territory "001" (the zone's main city).
let windowsNames = null;

function ianaOfWindowsName(name) {
  if (!windowsNames) {
    windowsNames = new Map();
    for (const { mapZone } of windowsZones.supplemental.windowsZones.mapTimezones) {
      const { _other: windowsName, _type: iana, _territory: territory } = mapZone;
      if (territory === '001' && iana) windowsNames.set(windowsName, iana.split(' ')[0]);
    }
  }
  return windowsNames.get(name);
}

// Old exports prefix the IANA name with a path of their own ("/mozilla.org/20050126_1/Europe/Rome").
// Made one at a time, each tail cut from the path joined once: a path of thousands of segments
// must not cost the square of its length.
function* candidateNames(tzid) {
  yield tzid;
  const windows = ianaOfWindowsName(tzid);
  if (windows) yield windows;
  const path = tzid.split('/').filter(Boolean).join('/');
  // The last part alone too: "/mozilla.org/20050126_1/EST5EDT".
  for (let at = path.indexOf('/'); at !== -1; at = path.indexOf('/', at + 1)) yield path.slice(at + 1);
}

// What looking a name up costs beside a check of a rule: building a formatter takes about a
// millisecond.
const LOOKUP_CHECKS = 2000;

/**
 * The zone a TZID names when the feed holds no VTIMEZONE for it; local time when none. Each name
 * looked up for the first time is spent from `budget`.
 */
export function namedZone(tzid, budget = unbounded) {
  if (UTC_NAMES.has(tzid)) return utcZone;
  for (const name of candidateNames(tzid)) {
    let zone = zones.get(name);
    if (zone === undefined) {
      budget.spend(LOOKUP_CHECKS + name.length);
      const formatter = formatterFor(name);
      zone = formatter ? intlZone(formatter) : null;
      if (zones.size >= 1000) zones.clear();
      zones.set(name, zone);
    }
    if (zone) return zone;
  }
  return localZone;
}
