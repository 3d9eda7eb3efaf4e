// Calendar feeds served on the loopback interface, with a log of the requests they answered.
import { createServer } from 'node:http';

export const FEED_PATH = '/calendar/ical/e2e/private-e2e/basic.ics';

/**
 * Serves `body` (iCalendar text) at `path`, and each entry of `pages` ({ path: { body, type } })
 * at its own path; anything else is a 404. Every request is logged in `requests`.
 */
export async function startFeedServer({ path = FEED_PATH, body, pages = {} }) {
  const routes = { ...pages, [path]: { body, type: 'text/calendar; charset=utf-8' } };
  const requests = [];
  const server = createServer((req, res) => {
    requests.push({ url: req.url, at: Date.now() });
    const route = Object.hasOwn(routes, req.url) ? routes[req.url] : null;
    if (!route) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
      return;
    }
    res.writeHead(200, { 'content-type': route.type ?? 'text/html; charset=utf-8' });
    res.end(route.body);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    url: origin + path,
    requests,
    /** The requests for the feed's own path. */
    feedRequests: () => requests.filter((r) => r.url === path),
    stop: () => new Promise((resolve) => {
      server.closeAllConnections?.();
      server.close(() => resolve());
    }),
  };
}

const icalStamp = (ms) => new Date(ms).toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');

/** A feed with one event per entry: { uid, title, start (epoch ms), minutes, description }. */
export function icalFeed(events) {
  const lines = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//e2e//feed//IT', 'CALSCALE:GREGORIAN'];
  for (const e of events) {
    lines.push('BEGIN:VEVENT', `UID:${e.uid}`, `DTSTAMP:${icalStamp(Date.now())}`,
      `DTSTART:${icalStamp(e.start)}`, `DTEND:${icalStamp(e.start + (e.minutes ?? 30) * 60000)}`,
      `SUMMARY:${e.title}`);
    if (e.description) lines.push(`DESCRIPTION:${e.description}`);
    lines.push('END:VEVENT');
  }
  lines.push('END:VCALENDAR');
  return `${lines.join('\r\n')}\r\n`;
}

/** A loopback port with nothing listening on it (taken, then given back). */
export async function closedPort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}
