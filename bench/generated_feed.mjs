// A large, deterministic feed shaped like a calendar service's secret export: a few VTIMEZONEs,
// weekly series (some ended, some with COUNT, INTERVAL or EXDATE), moved instances, single and
// all-day events, attendees, alarms and long folded descriptions with meeting links.

const DAY = 86_400_000;

// Small deterministic generator so every run parses the same text.
function makeRandom(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const zones = {
  'Europe/Rome': ['CET', 'CEST', '+0100', '+0200'],
  'America/New_York': ['EST', 'EDT', '-0500', '-0400'],
  'Europe/London': ['GMT', 'BST', '+0000', '+0100'],
};

function vtimezone(tzid) {
  if (tzid === 'Asia/Tokyo') {
    return ['BEGIN:VTIMEZONE', 'TZID:Asia/Tokyo', 'X-LIC-LOCATION:Asia/Tokyo', 'BEGIN:STANDARD',
      'TZOFFSETFROM:+0900', 'TZOFFSETTO:+0900', 'TZNAME:JST', 'DTSTART:19700101T000000',
      'END:STANDARD', 'END:VTIMEZONE'];
  }
  const [std, dst, stdOff, dstOff] = zones[tzid];
  const american = tzid.startsWith('America/');
  return ['BEGIN:VTIMEZONE', `TZID:${tzid}`, `X-LIC-LOCATION:${tzid}`,
    'BEGIN:DAYLIGHT', `TZOFFSETFROM:${stdOff}`, `TZOFFSETTO:${dstOff}`, `TZNAME:${dst}`,
    american ? 'DTSTART:19700308T020000' : 'DTSTART:19700329T020000',
    american ? 'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU' : 'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU',
    'END:DAYLIGHT',
    'BEGIN:STANDARD', `TZOFFSETFROM:${dstOff}`, `TZOFFSETTO:${stdOff}`, `TZNAME:${std}`,
    american ? 'DTSTART:19701101T020000' : 'DTSTART:19701025T030000',
    american ? 'RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU' : 'RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU',
    'END:STANDARD', 'END:VTIMEZONE'];
}

const pad = (n, w = 2) => String(n).padStart(w, '0');
// Wall-clock fields of an epoch value read as UTC: callers pass wall-clock "ms".
function basic(ms, withTime = true) {
  const d = new Date(ms);
  const date = `${d.getUTCFullYear()}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}`;
  return withTime ? `${date}T${pad(d.getUTCHours())}${pad(d.getUTCMinutes())}00` : date;
}

function fold(line) {
  if (line.length <= 75) return line;
  const parts = [line.slice(0, 75)];
  for (let i = 75; i < line.length; i += 74) parts.push(' ' + line.slice(i, i + 74));
  return parts.join('\r\n');
}

const escapeText = (s) => s.replace(/\\/g, '\\\\').replace(/;/g, '\\;').replace(/,/g, '\\,').replace(/\n/g, '\\n');

const topics = ['Sync settimanale', 'Revisione sprint', 'Standup', 'Colloquio', 'Demo cliente',
  'Pianificazione', 'One-to-one', 'Retrospettiva', 'Allineamento marketing', 'Formazione'];
const days = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];

function meetCode(rnd) {
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  const pick = (n) => Array.from({ length: n }, () => letters[Math.floor(rnd() * 26)]).join('');
  return `${pick(3)}-${pick(4)}-${pick(3)}`;
}

function description(rnd, link) {
  const filler = 'Ordine del giorno: avanzamento, rischi, prossimi passi. Portate i numeri aggiornati '
    + 'e le domande aperte; il verbale viene condiviso dopo la riunione con tutti i partecipanti.';
  const lines = [filler];
  if (link) {
    lines.push(`<a href="${link}">Partecipa alla riunione</a>`);
    lines.push(`Oppure apri ${link} dal browser.`);
  }
  if (rnd() < 0.5) lines.push('-::~:~::~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~::~:~::-');
  lines.push('Non modificare questa sezione della descrizione.');
  return lines.join('\n');
}

// The weekly series of a calendar service's export: some ended, some with COUNT, INTERVAL or WKST.
function exportWeekly(rnd, wall) {
  const weekday = new Date(wall).getUTCDay();
  const byday = new Set([days[weekday]]);
  if (rnd() < 0.3) byday.add(days[(weekday + 2) % 7]);
  let rule = `FREQ=WEEKLY;BYDAY=${[...byday].join(',')}`;
  const kind = rnd();
  if (kind < 0.45) rule += `;UNTIL=${basic(wall + (4 + Math.floor(rnd() * 100)) * 7 * DAY - 3_600_000)}Z`;
  else if (kind < 0.55) rule += `;COUNT=${5 + Math.floor(rnd() * 40)}`;
  if (rnd() < 0.2) rule += ';INTERVAL=2';
  if (rnd() < 0.3) rule += ';WKST=SU';
  return rule;
}

const nthWeekday = (wall) => `${Math.floor((new Date(wall).getUTCDate() - 1) / 7) + 1}${days[new Date(wall).getUTCDay()]}`;

/** Rule makers for one shape of series each: (rnd, DTSTART wall) → RRULE value. */
export const seriesShapes = {
  weekly: exportWeekly,
  'monthly second Tuesday': () => 'FREQ=MONTHLY;BYDAY=2TU',
  'workday daily': () => 'FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR',
  yearly: () => 'FREQ=YEARLY',
  'monthly by weekday': (rnd, wall) => `FREQ=MONTHLY;BYDAY=${nthWeekday(wall)}`,
  'monthly by day': (rnd, wall) => `FREQ=MONTHLY;BYMONTHDAY=${new Date(wall).getUTCDate()}`,
  'weekly, several days': (rnd) => (rnd() < 0.5 ? 'FREQ=WEEKLY;BYDAY=MO,WE,FR' : 'FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH'),
  // Series that end after a number of occurrences still far ahead, as Outlook and Exchange write them.
  'workday daily, counted': () => 'FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=5000',
  'office hours, counted': () => 'FREQ=HOURLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9,10,11,12,13,14,15,16,17;COUNT=40000',
  'second Tuesday by BYSETPOS, counted': () => 'FREQ=MONTHLY;BYDAY=TU;BYSETPOS=2;WKST=SU;COUNT=400',
  'sub-daily': (rnd) => (rnd() < 0.5 ? `FREQ=HOURLY;INTERVAL=${1 + Math.floor(rnd() * 4)}` : 'FREQ=MINUTELY;INTERVAL=30;BYHOUR=9,10,11,12,13,14,15,16,17'),
};

// What a DTSTART of each shape looks like: a "second Tuesday" series starts on one.
const startAdjust = {
  'monthly second Tuesday': (day) => {
    const d = new Date(day * DAY);
    const first = Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), 1) / DAY;
    return first + ((2 - new Date(first * DAY).getUTCDay() + 7) % 7) + 7;
  },
  'workday daily': (day) => day + [1, 0, 0, 0, 0, 0, 2][new Date(day * DAY).getUTCDay()],
  'workday daily, counted': (day) => day + [1, 0, 0, 0, 0, 0, 2][new Date(day * DAY).getUTCDay()],
  'office hours, counted': (day) => day + [1, 0, 0, 0, 0, 0, 2][new Date(day * DAY).getUTCDay()],
};
startAdjust['second Tuesday by BYSETPOS, counted'] = startAdjust['monthly second Tuesday'];

/**
 * Builds the feed text. `anchor` is the epoch instant the windows are measured from.
 * `seriesShare` of `count` events are series (by default weekly ones, started up to
 * `seriesYears` before the anchor; `shapes` names a mix of seriesShapes to draw from); the
 * rest are single events, moved instances of those series and all-day events. `lean` leaves
 * out attendees, alarms, stamps and long descriptions. `exdates` gives every series a list of
 * that many weekly exclusions from its start, as long-lived series collect them.
 */
export function generateFeed({ count = 5000, anchor, seed = 20251020, lean = false, seriesShare = 0.5, seriesYears = 3, exdates = 0,
  shapes = ['weekly'] } = {}) {
  const rnd = makeRandom(seed);
  const tzids = ['Europe/Rome', 'America/New_York', 'Europe/London', 'Asia/Tokyo'];
  const out = ['BEGIN:VCALENDAR', 'PRODID:-//Calendario Esempio//Esportazione 1.0//IT', 'VERSION:2.0',
    'CALSCALE:GREGORIAN', 'METHOD:PUBLISH', 'X-WR-CALNAME:lavoro@example.com', 'X-WR-TIMEZONE:Europe/Rome'];
  for (const tz of tzids) out.push(...vtimezone(tz));

  const stamp = basic(anchor) + 'Z';
  const series = [];
  const seriesCount = Math.floor(count * seriesShare);

  const event = (fields, link, rndLocal) => {
    out.push('BEGIN:VEVENT', ...fields);
    if (lean) {
      // Only what a reader of calls looks at, with a short description.
      out.push(`DESCRIPTION:${link ? `Partecipa: ${link}` : 'Ordine del giorno in allegato.'}`, 'END:VEVENT');
      return;
    }
    out.push(`DTSTAMP:${stamp}`, 'ORGANIZER;CN=lavoro@example.com:mailto:lavoro@example.com');
    if (link && link.includes('meet.google.com')) out.push(`X-GOOGLE-CONFERENCE:${link}`);
    out.push(`CREATED:${basic(anchor - 400 * DAY)}Z`);
    out.push(fold(`DESCRIPTION:${escapeText(description(rndLocal, link))}`));
    out.push(`LAST-MODIFIED:${basic(anchor - 3 * DAY)}Z`);
    out.push(`LOCATION:${rndLocal() < 0.3 ? escapeText('Sala Verde, 2° piano') : ''}`);
    out.push('SEQUENCE:0', 'STATUS:CONFIRMED');
    const guests = 1 + Math.floor(rndLocal() * 3);
    for (let g = 0; g < guests; g++) {
      out.push(fold(`ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;CN=persona${g}@example.com;X-NUM-GUESTS=0:mailto:persona${g}@example.com`));
    }
    if (rndLocal() < 0.5) {
      out.push('BEGIN:VALARM', 'ACTION:DISPLAY', 'DESCRIPTION:This is an event reminder',
        'TRIGGER:-P0DT0H10M0S', 'END:VALARM');
    }
    out.push('TRANSP:OPAQUE', 'END:VEVENT');
  };

  const linkFor = (r) => {
    const x = r();
    if (x < 0.55) return `https://meet.google.com/${meetCode(r)}`;
    if (x < 0.8) return `https://us02web.zoom.us/j/${80000000000 + Math.floor(r() * 9999999999)}?pwd=Q2x1c3Rlcg`;
    return null;
  };

  for (let i = 0; i < seriesCount; i++) {
    const tzid = tzids[Math.floor(rnd() * tzids.length)];
    const shape = shapes[i % shapes.length];
    let startDay = Math.floor((anchor - seriesYears * 365 * DAY) / DAY) + Math.floor(rnd() * (seriesYears * 365 + 30));
    if (startAdjust[shape]) startDay = startAdjust[shape](startDay);
    const slot = 16 + Math.floor(rnd() * 20);
    const wall = startDay * DAY + slot * 1_800_000;
    const rule = seriesShapes[shape](rnd, wall);
    const uid = `${basic(wall)}-${i}-serie@example.com`;
    const link = linkFor(rnd);
    const fields = [`DTSTART;TZID=${tzid}:${basic(wall)}`, `DTEND;TZID=${tzid}:${basic(wall + 1_800_000)}`,
      `RRULE:${rule}`];
    if (rnd() < 0.3) {
      const ex = [];
      for (let e = 1 + Math.floor(rnd() * 4); e > 0; e--) ex.push(basic(wall + Math.floor(rnd() * 60) * 7 * DAY));
      fields.push(`EXDATE;TZID=${tzid}:${ex.join(',')}`);
    }
    if (exdates) fields.push(`EXDATE;TZID=${tzid}:${Array.from({ length: exdates }, (_, k) => basic(wall + (k + 1) * 7 * DAY)).join(',')}`);
    fields.push(`SUMMARY:${escapeText(topics[i % topics.length])}`);
    fields.push(`UID:${uid}`);
    event(fields, link, rnd);
    series.push({ uid, tzid, wall });
  }

  for (let i = seriesCount; i < count; i++) {
    const kind = rnd();
    const link = linkFor(rnd);
    if (kind < 0.15 && series.length) {
      // A moved instance of a series: RECURRENCE-ID at an old occurrence, a new start.
      const s = series[Math.floor(rnd() * series.length)];
      const weeks = Math.floor(rnd() * 120);
      const old = s.wall + weeks * 7 * DAY;
      const moved = old + (Math.floor(rnd() * 8) - 4) * 1_800_000;
      event([`DTSTART;TZID=${s.tzid}:${basic(moved)}`, `DTEND;TZID=${s.tzid}:${basic(moved + 1_800_000)}`,
        `RECURRENCE-ID;TZID=${s.tzid}:${basic(old)}`, 'SUMMARY:Spostata: ' + topics[i % topics.length],
        `UID:${s.uid}`], link, rnd);
    } else if (kind < 0.25) {
      const day = Math.floor((anchor - 2 * 365 * DAY) / DAY) + Math.floor(rnd() * (2 * 365 + 60));
      event([`DTSTART;VALUE=DATE:${basic(day * DAY, false)}`, `DTEND;VALUE=DATE:${basic((day + 1) * DAY, false)}`,
        'SUMMARY:Ferie', `UID:${basic(day * DAY, false)}-${i}-giorno@example.com`], null, rnd);
    } else {
      const start = anchor - 2 * 365 * DAY + Math.floor(rnd() * ((2 * 365 + 60) * 48)) * 1_800_000;
      const utc = rnd() < 0.4;
      const tzid = tzids[Math.floor(rnd() * tzids.length)];
      const dt = utc ? `DTSTART:${basic(start)}Z` : `DTSTART;TZID=${tzid}:${basic(start)}`;
      const de = utc ? `DTEND:${basic(start + 3_600_000)}Z` : `DTEND;TZID=${tzid}:${basic(start + 3_600_000)}`;
      event([dt, de, `SUMMARY:${escapeText(topics[(i * 7) % topics.length] + ', fase ' + (i % 5))}`,
        `UID:${basic(start)}-${i}-singolo@example.com`], link, rnd);
    }
  }
  out.push('END:VCALENDAR', '');
  return out.join('\r\n');
}
