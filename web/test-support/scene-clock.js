// A clock for driving scenes frame by frame in tests. Frames and the monotonic clock are
// manual; now() and the timers are the globals, so use it under vi.useFakeTimers() to control
// those too (the frame helpers then move the fake timers along with the frames).
//
//   vi.useFakeTimers();
//   const clock = createSceneClock();
//   const done = character.fly(stageElement, dim, options, handlers);   // scene t = 0
//   clock.frameAt(4500);          // one frame at scene time 4,500 ms
//   clock.runUntil(9000);         // frames every 16 ms up to 9,000 ms
//   clock.pendingFrames()         // 0 once the scene's loop has stopped
import { vi } from 'vitest';

export function createSceneClock({ origin = 1000, frameStep = 16 } = {}) {
  let time = origin;
  let nextId = 1;
  const frames = new Map();

  // While timers fire on the way to a later time, the monotonic clock reads each timer's own
  // moment, as a page's would, not the time the move started from.
  let duringMove = null;
  function moveTo(target) {
    const delta = target - time;
    if (delta < 0) throw new Error(`time cannot go back (${target - origin} < ${time - origin})`);
    if (delta > 0 && vi.isFakeTimers()) {
      const from = time;
      const dateFrom = Date.now();
      duringMove = () => Math.min(target, from + (Date.now() - dateFrom));
      try {
        vi.advanceTimersByTime(delta);
      } finally {
        duringMove = null;
      }
    }
    time = target;
  }

  function runFrames() {
    const due = [...frames.values()];
    frames.clear();
    for (const callback of due) callback(time);
  }

  return {
    now: () => Date.now(),
    monotonic: () => (duringMove ? duringMove() : time),
    requestFrame(callback) {
      const id = nextId++;
      frames.set(id, callback);
      return id;
    },
    cancelFrame(id) { frames.delete(id); },
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    clearTimeout: (id) => clearTimeout(id),
    setInterval: (callback, ms) => setInterval(callback, ms),
    clearInterval: (id) => clearInterval(id),

    /** Milliseconds since the clock was made (scenes started at once have t = elapsed()). */
    elapsed: () => time - origin,
    pendingFrames: () => frames.size,
    /** Moves time to `t` ms after the origin (timers fire on the way) and runs one frame. */
    frameAt(t) {
      moveTo(origin + t);
      runFrames();
    },
    /** Frames every `step` ms from now up to and including `t` (the last one exactly at t). */
    runUntil(t, step = frameStep) {
      while (time - origin < t) {
        moveTo(Math.min(time + step, origin + t));
        runFrames();
      }
    },
    /** Moves time without running frames (a stalled page). */
    advance(ms) { moveTo(time + ms); },
  };
}
