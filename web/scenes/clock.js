// The clocks a scene runs on. Scenes never touch Date, performance, requestAnimationFrame or
// the timer functions directly: they take a clock (default `browserClock`) so that tests can
// hand in a fake and drive a scene frame by frame.
//
//   clock.now()                  wall clock, epoch ms (texts such as "tra 5 min")
//   clock.monotonic()            high-resolution clock, ms (same base as frame timestamps)
//   clock.requestFrame(cb)       cb(timestamp) on the next animation frame; returns an id
//   clock.cancelFrame(id)
//   clock.setTimeout / clearTimeout / setInterval / clearInterval
//
// The globals are looked up at call time, so fake timers installed after import still apply.
export const browserClock = {
  now: () => Date.now(),
  monotonic: () => performance.now(),
  requestFrame: (callback) => requestAnimationFrame(callback),
  cancelFrame: (id) => cancelAnimationFrame(id),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (id) => clearTimeout(id),
  setInterval: (callback, ms) => setInterval(callback, ms),
  clearInterval: (id) => clearInterval(id),
};
