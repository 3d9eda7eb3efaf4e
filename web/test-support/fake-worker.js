// A stand-in for a dedicated worker that runs its script on the test's thread: messages are
// copied both ways as postMessage copies them and arrive later, on promise jobs, so that fake
// timers neither hold nor drive them. `script(scope, worker)` sets the worker up, as the
// worker's module would with its global.

const later = (job) => { Promise.resolve().then(job); };

function messageEvent(data) {
  return new MessageEvent('message', { data });
}

export function createFakeWorker(script) {
  const page = new EventTarget();
  const scope = new EventTarget();
  const worker = {
    terminated: false,
    received: [],
    addEventListener: page.addEventListener.bind(page),
    removeEventListener: page.removeEventListener.bind(page),
    postMessage(data) {
      const copy = structuredClone(data);
      later(() => {
        if (worker.terminated) return;
        worker.received.push(copy);
        scope.dispatchEvent(messageEvent(copy));
      });
    },
    terminate() { worker.terminated = true; },
    /** What the engine does when the worker's script fails to load or throws uncaught. */
    fail(message) {
      const event = new Event('error');
      if (message !== undefined) event.message = message;
      page.dispatchEvent(event);
    },
  };
  scope.postMessage = (data) => {
    const copy = structuredClone(data);
    later(() => { if (!worker.terminated) page.dispatchEvent(messageEvent(copy)); });
  };
  script(scope, worker);
  return worker;
}
