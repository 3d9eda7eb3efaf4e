// Calendar feeds read on a worker thread: both pages share one renderer thread, so a large feed
// read on either page would stall the overlay's flights.
import { createWorkerReader } from './feed-reader/worker-reader.js';

/** A reader with parseEvents' arguments that answers a promise of its result. */
export function createFeedReader() {
  return createWorkerReader(
    () => new Worker(new URL('./feed-reader/reader-worker.js', import.meta.url), { type: 'module' }));
}
