// The last list each calendar gave. A download or reading that fails (a 503, a link not yet up
// after a wake, a captive portal) keeps the calls the calendar already had instead of emptying
// it until the next good refresh; the list belongs to the calendar's id and address together,
// so a calendar removed, disabled or pointed elsewhere takes its list with it.

/** What a calendar's list is held under: its id and its address. */
export function calendarKey(calendar) {
  return JSON.stringify([calendar.id ?? null, calendar.icalUrl]);
}

export function createCalendarLists() {
  // key -> { events, read }: `read` numbers the read that gave the list, so that of two
  // overlapping reads the one started later wins whichever answers last.
  const lists = new Map();

  return {
    /** Holds a calendar's fresh list, unless a read started later already gave one. */
    take(calendar, events, read) {
      const key = calendarKey(calendar);
      const held = lists.get(key);
      if (held && held.read > read) return;
      lists.set(key, { events, read });
    },

    /** The number of the read that gave the list held for the calendar; 0 when none. */
    heldRead(calendar) {
      return lists.get(calendarKey(calendar))?.read ?? 0;
    },

    /** Lets go of the lists of every calendar not among these. */
    keepOnly(calendars) {
      const keys = new Set(calendars.map(calendarKey));
      for (const key of lists.keys()) if (!keys.has(key)) lists.delete(key);
    },

    /** The held calls of a calendar from `from` to `to` (both inclusive), with its character as it is now. */
    listOf(calendar, from, to) {
      const held = lists.get(calendarKey(calendar));
      if (!held) return [];
      return held.events
        .filter((event) => event.start >= from && event.start <= to)
        .map((event) => ({ ...event, character: calendar.character }));
    },
  };
}
