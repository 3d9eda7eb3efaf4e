// Reads calendar feeds through a worker, one request a message. The worker starts with the
// first read; when it fails (it cannot load, it dies, or it holds reads and answers none for
// `stuckAfter` ms) every read it holds fails, and the next read starts a fresh one. A stuck
// worker would otherwise keep every later refresh waiting, with their feeds piling up.
import { errorOfAnswer } from './messages.js';

export const readerFailedText = 'Lettore dei calendari non disponibile';
export const stuckAfter = 60_000;

/** `startWorker()` makes a Worker; the result reads like parseEvents, but answers a promise. */
export function createWorkerReader(startWorker) {
  let current = null;  // { worker, pending: Map id -> { resolve, reject }, watch }
  let nextId = 1;

  function start() {
    const worker = startWorker();
    const pending = new Map();
    const running = { worker, pending, watch };
    let watchdog = null;
    // Armed while reads are held, from the last answer (or the first read) on.
    function watch() {
      clearTimeout(watchdog);
      watchdog = pending.size > 0
        ? setTimeout(() => fail({ message: `nessuna risposta da ${stuckAfter / 1000} s` }), stuckAfter)
        : null;
    }
    const fail = (event) => {
      if (current === running) current = null;
      clearTimeout(watchdog);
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
      watch();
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
      const { worker, pending, watch } = current;
      pending.set(id, { resolve, reject });
      try {
        worker.postMessage({ id, text, from, to });
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
      if (pending.size === 1) watch();
    });
  };
}
