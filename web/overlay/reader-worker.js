// The overlay's calendar reader, on a thread of its own: a large feed takes its time here
// instead of on the page that animates the flights.
import { parseEvents } from '../settings-io.js';
import { serveReadRequests } from './reader-messages.js';

serveReadRequests(self, parseEvents);
