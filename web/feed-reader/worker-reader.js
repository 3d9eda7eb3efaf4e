// Reads calendar feeds through a worker, one request a message, answered in turn. The worker
// starts with the first read; when it fails (it cannot load or it dies) every read it holds
// fails, and the next read starts a fresh one. When it answers nothing for `stuckAfter` ms, only
// the read it is working on fails: the reads queued behind it go to a fresh worker, so that one
// feed that holds the worker cannot fail every calendar read after it.
import { errorOfAnswer } from './messages.js';

export const readerFailedText = 'Lettore dei calendari non disponibile';
export const stuckAfter = 60_000;

/** `startWorker()` makes a Worker; the result reads like parseEvents, but answers a promise. */
export function createWorkerReader(startWorker) {
  let current = null;  // { worker, pending: Map id -> { request, resolve, reject }, watch }
  let nextId = 1;

  function start() {
    const worker = startWorker();
    const pending = new Map();
    const running = { worker, pending, watch };
    let watchdog = null;
    // Armed while reads are held, from the last answer (or the first read) on.
    function watch() {
      clearTimeout(watchdog);
      watchdog = pending.size > 0 ? setTimeout(giveUpOldest, stuckAfter) : null;
    }
    const stop = () => {
      if (current === running) current = null;
      clearTimeout(watchdog);
      worker.terminate();
    };
    const failure = (event) => {
      const detail = typeof event?.message === 'string' && event.message !== '' ? `: ${event.message}` : '';
      return new Error(`${readerFailedText}${detail}`);
    };
    const fail = (event) => {
      stop();
      const error = failure(event);
      for (const { reject } of pending.values()) reject(error);
      pending.clear();
    };
    // The worker reads in the order it was asked, so the oldest read held is the one it is on.
    function giveUpOldest() {
      stop();
      const [[, oldest], ...queued] = pending;
      pending.clear();
      oldest.reject(failure({ message: `nessuna risposta da ${stuckAfter / 1000} s` }));
      for (const [id, entry] of queued) send(id, entry);
    }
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

  function send(id, entry) {
    try {
      current ??= start();
    } catch (error) {
      entry.reject(error);
      return;
    }
    const { worker, pending, watch } = current;
    pending.set(id, entry);
    try {
      worker.postMessage(entry.request);
    } catch (error) {
      pending.delete(id);
      entry.reject(error);
    }
    if (pending.size === 1) watch();
  }

  return function readEvents(text, from, to) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      send(id, { request: { id, text, from, to }, resolve, reject });
    });
  };
}
