// The pages' calendar reader, on a thread of its own: a large feed takes its time here instead
// of on the thread that animates the flights.
import { parseEvents } from '../calendar/read-feed.js';
import { serveReadRequests } from './messages.js';

serveReadRequests(self, parseEvents);
