// createEndGuard(run) gives { end, done }: end() runs `run` the first time only, so a second
// click, a timeout after a click or a frame already requested cannot end a scene twice.

export function createEndGuard(run) {
  let done = false;
  return {
    get done() { return done; },
    end() {
      if (done) return;
      done = true;
      run();
    },
  };
}
