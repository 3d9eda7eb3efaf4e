// When a calendar whose read failed is tried again: sooner than the regular refresh, so that a
// server that answered 503 once or a network not yet up costs seconds rather than two minutes.
// The regular refresh keeps its own beat; a retry only reads the one calendar again.

import { calendarKey } from './calendar-lists.js';

/** The waits before each retry, each counted from the failure before it; then the regular refresh. */
export const retryDelays = [15_000, 30_000, 60_000];

/**
 * `retry(key)` reads the calendar held under that key again and answers whether it succeeded;
 * it answers true, ending the retries, when the calendar is no longer read at all.
 */
export function createCalendarRetries(retry, delays = retryDelays) {
  const pending = new Map(); // key -> timer of the next retry, or the retry running now

  function cancel(key) {
    const timer = pending.get(key);
    if (timer !== undefined) clearTimeout(timer);
    pending.delete(key);
  }

  function schedule(key, attempt) {
    if (attempt >= delays.length) {
      pending.delete(key);
      return;
    }
    const timer = setTimeout(async () => {
      let ok = false;
      try {
        ok = await retry(key);
      } catch {
        // Counts as a failed read.
      }
      // A refresh meanwhile, failed or not, has taken over this calendar's retries.
      if (pending.get(key) !== timer) return;
      if (ok) pending.delete(key);
      else schedule(key, attempt + 1);
    }, delays[attempt]);
    pending.set(key, timer);
  }

  return {
    /** A refresh failed for the calendar: its retries start again from the first wait. */
    failed(calendar) {
      const key = calendarKey(calendar);
      cancel(key);
      schedule(key, 0);
    },
    /** A refresh read the calendar: no retry is due. */
    succeeded(calendar) {
      cancel(calendarKey(calendar));
    },
    /** Stops the retries of every calendar not among these. */
    keepOnly(calendars) {
      const keys = new Set(calendars.map(calendarKey));
      for (const key of [...pending.keys()]) if (!keys.has(key)) cancel(key);
    },
    get pending() { return pending.size; },
  };
}
