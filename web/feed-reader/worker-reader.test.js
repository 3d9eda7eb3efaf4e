import { describe, it, expect, vi, afterEach } from 'vitest';
import { parseEvents } from '../calendar/read-feed.js';
import { createFakeWorker } from '../test-support/fake-worker.js';
import { serveReadRequests } from './messages.js';
import { createWorkerReader, readerFailedText, stuckAfter } from './worker-reader.js';
import { refreshFailureLine } from '../overlay/scheduler.js';
import { TOO_COSTLY_TEXT } from '../calendar/read-budget.js';
import { manyRulesFeed } from '../../bench/costly_feeds.mjs';

const T0 = Date.UTC(2025, 2, 10, 9, 0, 0);
const HOUR = 3_600_000;
const stamp = (ms) => new Date(ms).toISOString().replace(/[-:]/g, '').replace(/\.\d+/, '');
const feed = (...events) => ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//test//IT',
  ...events.flatMap(([uid, start, title]) => ['BEGIN:VEVENT', `UID:${uid}`, `DTSTART:${stamp(start)}`,
    `SUMMARY:${title}`, 'END:VEVENT']), 'END:VCALENDAR', ''].join('\r\n');

// A reader over fake workers that run `read` as the real worker runs parseEvents.
function readerWith(read = parseEvents) {
  const workers = [];
  const readEvents = createWorkerReader(() => {
    const worker = createFakeWorker((scope) => serveReadRequests(scope, read));
    workers.push(worker);
    return worker;
  });
  return { readEvents, workers };
}

const settled = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));

describe('createWorkerReader', () => {
  it('answers each read with what parseEvents gives, from one worker started by the first read', async () => {
    const { readEvents, workers } = readerWith();
    expect(workers).toHaveLength(0);
    const texts = [
      feed(['a', T0, 'Primo'], ['b', T0 + 2 * HOUR, 'Secondo'], ['c', T0 + 30 * HOUR, 'Fuori']),
      feed(['d', T0 + HOUR, 'Altro']),
      '<!DOCTYPE html><html></html>',
    ];
    const answers = await Promise.all(texts.map((text) => readEvents(text, T0 - 60_000, T0 + 24 * HOUR)));
    expect(answers).toEqual(texts.map((text) => parseEvents(text, T0 - 60_000, T0 + 24 * HOUR)));
    expect(answers[0].map((e) => e.title)).toEqual(['Primo', 'Secondo']);
    expect(workers).toHaveLength(1);
    expect(workers[0].received.map((m) => [m.from, m.to])).toEqual(texts.map(() => [T0 - 60_000, T0 + 24 * HOUR]));
  });

  const calendar = { name: 'Lavoro', icalUrl: 'https://example.com/secret.ics' };
  it.each([
    ['an Error', new Error('Valore non valido nel feed iCal (x)'), 'Error: Valore non valido nel feed iCal (x)'],
    ['an Error of another kind', new TypeError('x is not a function'), 'TypeError: x is not a function'],
    ['an Error without a message', new RangeError(), 'RangeError'],
    ['a text', 'riga rotta', 'riga rotta'],
    ['a record', { code: 7 }, '{"code":7}'],
    ['a value that does not clone', () => 1, '() => 1'],
  ])('a read that throws %s fails with the console line of a reading in-process; the next read works',
    async (_label, thrown, description) => {
      const { readEvents, workers } = readerWith((text, from, to) => {
        if (text === 'bad') throw thrown;
        return parseEvents(text, from, to);
      });
      const [bad, good] = await Promise.all([settled(readEvents('bad', 0, 1)), settled(readEvents(feed(['a', T0, 'Ok']), 0, 1e15))]);
      const line = `Aggiornamento calendario «Lavoro» fallito: ${description}`;
      expect(refreshFailureLine(calendar, thrown)).toBe(line);
      expect(refreshFailureLine(calendar, bad.error)).toBe(line);
      expect(good.value.map((e) => e.title)).toEqual(['Ok']);
      expect(workers).toHaveLength(1);
    });

  it('a costly feed read before an ordinary one fails by itself, with a line that says so; the ordinary one is read', async () => {
    const { readEvents, workers } = readerWith();
    const [costly, ordinary] = await Promise.all([
      settled(readEvents(manyRulesFeed(), T0 - 60_000, T0 + 24 * HOUR)),
      settled(readEvents(feed(['a', T0 + HOUR, 'Dopo la pesante']), T0 - 60_000, T0 + 24 * HOUR)),
    ]);
    expect(refreshFailureLine({ name: 'Pesante', icalUrl: 'https://example.com/p.ics' }, costly.error))
      .toBe(`Aggiornamento calendario «Pesante» fallito: Error: ${TOO_COSTLY_TEXT}`);
    expect(ordinary.value.map((e) => e.title)).toEqual(['Dopo la pesante']);
    expect(workers.map((w) => w.terminated)).toEqual([false]);
  }, 60_000);

  it('events that do not clone fail their read instead of leaving it unanswered', async () => {
    const { readEvents } = readerWith(() => [{ id: 'x', start: T0, title: 'x', link: () => 1 }]);
    const { error } = await settled(readEvents('x', 0, 1));
    expect(error.name).toBe('DataCloneError');
  });

  it.each([
    ['a script that does not load', undefined, readerFailedText],
    ['an uncaught error', 'Uncaught RangeError: Maximum call stack size exceeded',
      `${readerFailedText}: Uncaught RangeError: Maximum call stack size exceeded`],
  ])('a worker that fails (%s) fails every read it holds, and the next read starts a fresh one',
    async (_label, message, expected) => {
      const { readEvents, workers } = readerWith();
      const held = [readEvents(feed(['a', T0, 'A']), 0, 1e15), readEvents(feed(['b', T0, 'B']), 0, 1e15)].map(settled);
      workers[0].fail(message);
      for (const { error } of await Promise.all(held)) {
        expect(error).toBeInstanceOf(Error);
        expect(error.message).toBe(expected);
      }
      expect(workers[0].terminated).toBe(true);
      const again = await readEvents(feed(['c', T0, 'C']), 0, 1e15);
      expect(again.map((e) => e.title)).toEqual(['C']);
      expect(workers).toHaveLength(2);
    });

  describe('a worker that holds reads and answers none', () => {
    afterEach(() => { vi.useRealTimers(); });

    // Workers whose answers the test releases one at a time.
    function heldReader() {
      const workers = [];
      const readEvents = createWorkerReader(() => {
        const held = [];
        const worker = createFakeWorker((scope) => {
          scope.addEventListener('message', (event) => held.push(() => scope.postMessage({ id: event.data.id, events: [] })));
        });
        worker.answerNext = () => held.shift()();
        workers.push(worker);
        return worker;
      });
      return { readEvents, workers };
    }

    it(`is given up ${stuckAfter / 1000} s after its last answer, and the next read starts a fresh one`, async () => {
      expect(stuckAfter).toBe(60_000);
      vi.useFakeTimers();
      const { readEvents, workers } = heldReader();
      const reads = [readEvents('a', 0, 1), readEvents('b', 0, 1), readEvents('c', 0, 1)].map(settled);
      await vi.advanceTimersByTimeAsync(stuckAfter - 1);
      workers[0].answerNext();
      await vi.advanceTimersByTimeAsync(stuckAfter - 1);
      workers[0].answerNext();
      await vi.advanceTimersByTimeAsync(stuckAfter - 1);
      expect(workers[0].terminated).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(workers[0].terminated).toBe(true);
      const [a, b, c] = await Promise.all(reads);
      expect([a.value, b.value]).toEqual([[], []]);
      expect(c.error.message).toBe(`${readerFailedText}: nessuna risposta da 60 s`);
      const next = settled(readEvents('d', 0, 1));
      await vi.advanceTimersByTimeAsync(0);
      workers[1].answerNext();
      expect((await next).value).toEqual([]);
      expect(workers).toHaveLength(2);
    });

    it('fails only the read it is working on: the reads queued behind it go to a fresh worker, in their order', async () => {
      vi.useFakeTimers();
      const { readEvents, workers } = heldReader();
      const reads = [readEvents('a', 0, 1), readEvents('b', 2, 3), readEvents('c', 4, 5)].map(settled);
      await vi.advanceTimersByTimeAsync(stuckAfter);
      expect(workers.map((w) => w.terminated)).toEqual([true, false]);
      expect(workers[1].received.map((m) => [m.text, m.from, m.to])).toEqual([['b', 2, 3], ['c', 4, 5]]);
      // The fresh worker is watched from the moment it took them; it too holds its first read.
      await vi.advanceTimersByTimeAsync(stuckAfter - 1);
      expect(workers).toHaveLength(2);
      await vi.advanceTimersByTimeAsync(1);
      expect(workers.map((w) => w.terminated)).toEqual([true, true, false]);
      workers[2].answerNext();
      const [a, b, c] = await Promise.all(reads);
      expect([a.error.message, b.error.message]).toEqual(Array(2).fill(`${readerFailedText}: nessuna risposta da 60 s`));
      expect(c).toEqual({ value: [] });
      expect(workers[2].received.map((m) => m.text)).toEqual(['c']);
    });

    it('is not watched while it holds nothing', async () => {
      vi.useFakeTimers();
      const { readEvents, workers } = heldReader();
      const first = readEvents('a', 0, 1);
      await vi.advanceTimersByTimeAsync(0);
      workers[0].answerNext();
      await first;
      await vi.advanceTimersByTimeAsync(10 * stuckAfter);
      const second = readEvents('b', 0, 1);
      await vi.advanceTimersByTimeAsync(stuckAfter - 1);
      workers[0].answerNext();
      expect(await second).toEqual([]);
      expect(workers.map((w) => w.terminated)).toEqual([false]);
    });
  });

  it('a worker that cannot be made fails the read instead of throwing', async () => {
    const readEvents = createWorkerReader(() => { throw new ReferenceError('Worker is not defined'); });
    let call;
    expect(() => { call = readEvents('x', 0, 1); }).not.toThrow();
    await expect(call).rejects.toThrow('Worker is not defined');
  });
});
