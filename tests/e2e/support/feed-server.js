// A calendar feed served on the loopback interface, with a log of the requests it answered.
import { createServer } from 'node:http';

/** Serves `body` (iCalendar text) at `path`; every request is logged in `requests`. */
export async function startFeedServer({ path = '/calendar/ical/e2e/private-e2e/basic.ics', body }) {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push({ url: req.url, at: Date.now() });
    if (req.url !== path) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
      return;
    }
    res.writeHead(200, { 'content-type': 'text/calendar; charset=utf-8' });
    res.end(body);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}${path}`,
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
