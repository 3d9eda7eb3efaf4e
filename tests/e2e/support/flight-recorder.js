// What the overlay page tells the host about its flights, recorded in the page: every
// set_flight_active in window.__flights, the latest in window.__flying (null before the
// first), and the last non-empty click rectangles in window.__rects (window.__rectReports counts
// those reports).
import { waitFor } from '../harness.js';

export const recordFlights = `(() => {
  const host = window.__host;
  window.__flights = [];
  window.__flying = null;
  window.__rects = [];
  window.__rectReports = 0;
  window.__host = { ...host, invoke: (command, args) => {
    if (command === 'set_flight_active') {
      window.__flights.push(args.active);
      window.__flying = args.active;
    }
    if (command === 'set_click_rects' && args.rects.length) {
      window.__rects = args.rects;
      window.__rectReports += 1;
    }
    return host.invoke(command, args);
  } };
  return true;
})()`;

/**
 * Waits for the page's next report of click rectangles and resolves with them: a report made
 * after what the test has just seen (a card come to rest), not one from before it. The page
 * reports them every few frames' time while it flies.
 */
export async function nextRectReport(page, { timeout = 15000 } = {}) {
  const seen = await page.evaluate('window.__rectReports');
  await waitFor(async () => (await page.evaluate('window.__rectReports')) > seen,
    { timeout, interval: 50, what: 'the next report of click rectangles' });
  return page.evaluate('window.__rects');
}
