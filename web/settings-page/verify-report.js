// The texts of a calendar verification, built from the downloaded feed and its events.

export const VERIFY_WINDOW_MS = 7 * 24 * 60 * 60 * 1000;

export const MISSING_ADDRESS = "Inserisci prima l'URL iCal.";
export const VERIFY_RUNNING = 'Verifica in corso…';
export const NOT_A_FEED =
  "⚠️ L'URL risponde ma non è un feed iCal: serve l'«Indirizzo segreto in formato iCal» (finisce con basic.ics).";
export const NO_EVENTS = 'Feed valido, ma nessun evento nei prossimi 7 giorni.';

/** True when the reply, past leading blanks, line breaks and a byte-order mark, opens a VCALENDAR. */
export function looksLikeCalendarFeed(text) {
  return typeof text === 'string' && text.trimStart().startsWith('BEGIN:VCALENDAR');
}

// it-IT weekday abbreviations, Sunday first as Date#getDay counts. Built by hand rather than
// through Intl so the page and its tests agree whatever ICU data the engine carries.
const WEEKDAYS = ['dom', 'lun', 'mar', 'mer', 'gio', 'ven', 'sab'];
const twoDigits = (n) => String(n).padStart(2, '0');

/** The start in local time as "gio 09:05": abbreviated weekday, 24-hour HH:MM. */
export function formatEventStart(epochMs) {
  const d = new Date(epochMs);
  return `${WEEKDAYS[d.getDay()]} ${twoDigits(d.getHours())}:${twoDigits(d.getMinutes())}`;
}

/** The result line for the events found in the next seven days. */
export function describeUpcomingEvents(events) {
  if (!events.length) return NO_EVENTS;
  const first = events.reduce((best, e) => (e.start < best.start ? e : best));
  const link = first.link ? ' (link call ✓)' : '';
  return `✓ ${events.length} eventi in 7 giorni. Primo: «${first.title}» ${formatEventStart(first.start)}${link}`;
}

/** The text of a failure as the result line shows it after "Errore: ". */
export function failureText(failure) {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}
