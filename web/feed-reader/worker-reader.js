// Reads calendar feeds through a worker, one request a message. The worker starts with the
// first read; when it fails (it cannot load, or it dies) every read it holds fails, and the next
// read starts a fresh one.
import { errorOfAnswer } from './messages.js';

export const readerFailedText = 'Lettore dei calendari non disponibile';

/** `startWorker()` makes a Worker; the result reads like parseEvents, but answers a promise. */
export function createWorkerReader(startWorker) {
  let current = null;  // { worker, pending: Map id -> { resolve, reject } }
  let nextId = 1;

  function start() {
    const worker = startWorker();
    const pending = new Map();
    const running = { worker, pending };
    const fail = (event) => {
      if (current === running) current = null;
      worker.terminate();
      const detail = typeof event?.message === 'string' && event.message !== '' ? `: ${event.message}` : '';
      const error = new Error(`${readerFailedText}${detail}`);
      for (const { reject } of pending.values()) reject(error);
      pending.clear();
    };
    worker.addEventListener('message', (event) => {
      const answer = event.data;
      const entry = pending.get(answer?.id);
      if (!entry) return;
      pending.delete(answer.id);
      if ('error' in answer) entry.reject(errorOfAnswer(answer));
      else entry.resolve(answer.events);
    });
    worker.addEventListener('error', fail);
    // An answer that cannot be read cannot be matched to its request either.
    worker.addEventListener('messageerror', fail);
    return running;
  }

  return function readEvents(text, from, to) {
    return new Promise((resolve, reject) => {
      current ??= start();
      const id = nextId++;
      const { worker, pending } = current;
      pending.set(id, { resolve, reject });
      try {
        worker.postMessage({ id, text, from, to });
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
    });
  };
}
