// The work one feed may cost the reader, for the whole feed: checks (a day, a period or a time
// slot of a rule looked at, a wall time worked out, a step of a series' merge, a zone name looked
// up) are spent from one budget, and the feed that spends it all fails. A bound per rule alone
// would let thousands of costly rules, or thousands of events with one each, hold the reader
// for minutes, and every calendar read after it would wait.

// A large feed may cost more in step with its text, which its reading costs anyway: an
// ordinary feed of 10,000 events spends about 700,000 checks; these allow a megabyte of costly
// rules about a second of the reader's time.
export const FEED_CHECKS = 2_000_000;
export const CHECKS_PER_CHARACTER = 0.5;

/** The checks a feed of this text may spend. */
export const checksForText = (text) => FEED_CHECKS + Math.floor(text.length * CHECKS_PER_CHARACTER);
export const TOO_COSTLY_TEXT = 'Feed iCal troppo complesso da leggere';

// Stays an Error by name, so the console and the verify line show it as the reader's other errors.
export class FeedTooCostlyError extends Error {
  constructor() {
    super(TOO_COSTLY_TEXT);
  }
}

/** A budget of `checks` for one feed; spend(n) throws FeedTooCostlyError once it is overspent. */
export function createReadBudget(checks = FEED_CHECKS) {
  return {
    left: checks,
    spend(n) {
      this.left -= n;
      if (this.left < 0) throw new FeedTooCostlyError();
    },
  };
}

/** For walks outside a feed's reading, whose callers bound them themselves. */
export const unbounded = { left: Infinity, spend() {} };

export const isTooCostly = (error) => error instanceof FeedTooCostlyError;
