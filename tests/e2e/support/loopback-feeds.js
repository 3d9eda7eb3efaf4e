// One feed at a fixed secret-looking path, with extra pages beside it: the shape the settings
// tests use, over the shared feed server.
import { startFeedServer as startRoutes, feed, closedPort } from './feed-server.js';

export { closedPort };

export const FEED_PATH = '/calendar/ical/e2e/private-e2e/basic.ics';

/** Serves `body` at `path` and each of `pages` ({ path: { body, type } }). */
export async function startFeedServer({ path = FEED_PATH, body, pages = {} }) {
  const server = await startRoutes({ ...pages, [path]: body });
  return {
    origin: server.origin,
    url: server.url(path),
    requests: server.requests,
    feedRequests: () => server.requestsFor(path),
    stop: server.close,
  };
}

/** A feed with one event per entry: { uid, title, start (epoch ms), minutes, description }. */
export function icalFeed(events) {
  return feed(events.map(({ title, ...rest }) => ({ ...rest, summary: title })));
}
