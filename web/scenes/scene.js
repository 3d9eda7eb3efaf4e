// The life of one scene: everything it attaches, every timer and its frame loop, and the one
// end that removes them all and settles the completion. Characters build every fly() on it:
//
//   fly(stageElement, dim, options, handlers) {
//     return playScene(this.clock, (scene) => {
//       scene.endOnAbort(handlers.signal);          // crossings: cut short for a final alarm
//       const group = scene.add(stageElement, buildGroup(options));  // removed at the end
//       scene.onClick(group, () => scene.joinAndEnd(handlers, options.event));
//       if (soundOn(options)) this.sounds.playSomething();
//       scene.startFrames((t) => { ... });                          // t: ms since the start
//       scene.setTimeout(() => scene.end(), 120000);                 // cleared at the end
//     });
//   }
//
// The end runs once, in this order: stop the frame loop and every scene timer, run the
// onEnd hooks in the order they were added (card dispose, dim undo...), remove every owned
// element, settle the completion. Callbacks passed to the scene do nothing once it has ended,
// and an exception in any of them ends the scene, so a completion always settles.
//
// Short-lived decorations that may outlive the scene (steam, contrail puffs) use
// attachTransient with the clock directly instead of the scene's timers.
import { browserClock } from './clock.js';
import { createEndGuard } from './end-guard.js';
import { isOn } from '../setting-values.js';

function quietly(action) {
  try { action(); } catch { /* cleanup goes on */ }
}

export function createScene(clock = browserClock) {
  const startedAt = clock.monotonic();
  const timeouts = new Set();
  const intervals = new Set();
  const owned = [];
  const endHooks = [];
  let frameId = null;
  let settle;
  const completion = new Promise((resolve) => { settle = resolve; });

  const guard = createEndGuard(() => {
    if (frameId !== null) quietly(() => clock.cancelFrame(frameId));
    frameId = null;
    for (const id of timeouts) quietly(() => clock.clearTimeout(id));
    for (const id of intervals) quietly(() => clock.clearInterval(id));
    timeouts.clear();
    intervals.clear();
    for (const hook of endHooks) quietly(hook);
    for (const element of owned) quietly(() => element.remove());
    settle();
  });

  const scene = {
    completion,
    /** Monotonic reading taken when the scene started. */
    startedAt,
    get ended() { return guard.done; },
    end: () => guard.end(),

    /** Runs fn unless the scene has ended; an exception ends the scene. */
    run(fn, ...args) {
      if (guard.done) return undefined;
      try {
        return fn(...args);
      } catch (error) {
        console.error('scene stopped by an error:', error);
        guard.end();
        return undefined;
      }
    },

    /** Removes the element at the end (attached or not). */
    own(element) {
      if (guard.done) element.remove();
      else owned.push(element);
      return element;
    },
    add(parent, element) {
      parent.appendChild(element);
      return scene.own(element);
    },
    onEnd(hook) {
      if (guard.done) quietly(hook);
      else endHooks.push(hook);
    },
    /**
     * Ends the scene through its usual end when the flight's signal aborts: a crossing or the
     * snail's walk cut short for another call's final alarm. No signal, no effect.
     */
    endOnAbort(signal) {
      if (!signal || guard.done) return;
      if (signal.aborted) {
        guard.end();
        return;
      }
      const onAbort = () => guard.end();
      signal.addEventListener('abort', onAbort, { once: true });
      endHooks.push(() => signal.removeEventListener('abort', onAbort));
    },
    onClick(element, handler) {
      element.addEventListener('click', (event) => scene.run(handler, event));
    },

    setTimeout(fn, ms) {
      if (guard.done) return null;
      const id = clock.setTimeout(() => {
        timeouts.delete(id);
        scene.run(fn);
      }, ms);
      timeouts.add(id);
      return id;
    },
    clearTimeout(id) {
      if (!timeouts.delete(id)) return;
      clock.clearTimeout(id);
    },
    setInterval(fn, ms) {
      if (guard.done) return null;
      const id = clock.setInterval(() => scene.run(fn), ms);
      intervals.add(id);
      return id;
    },
    clearInterval(id) {
      if (!intervals.delete(id)) return;
      clock.clearInterval(id);
    },

    /** One frame loop per scene: onFrame(t, timestamp), t in ms since the scene started. */
    startFrames(onFrame) {
      if (guard.done) return;
      if (frameId !== null) clock.cancelFrame(frameId);
      const step = (timestamp) => {
        frameId = null;
        if (guard.done) return;
        scene.run(onFrame, timestamp - startedAt, timestamp);
        if (!guard.done) frameId = clock.requestFrame(step);
      };
      frameId = clock.requestFrame(step);
    },

    /** The click of a crossing or a join button: open the link if there is one, then end. */
    joinAndEnd(handlers, event) {
      if (guard.done) return;
      requestJoin(handlers, event);
      guard.end();
    },
  };
  return scene;
}

/** Creates a scene, builds it with body(scene) and returns its completion. */
export function playScene(clock, body) {
  const scene = createScene(clock);
  scene.run(body, scene);
  return scene.completion;
}

/** Asks for the event's link to be opened, when it has one; never waits and never throws. */
export function requestJoin(handlers, event) {
  const link = event ? event.link : null;
  if (typeof link !== 'string' || link === '') return;
  try {
    const answer = handlers && typeof handlers.onJoin === 'function' ? handlers.onJoin(link) : null;
    if (answer && typeof answer.catch === 'function') answer.catch(() => {});
  } catch { /* the scene ends whether or not the link opens */ }
}

/** Whether the flight plays sounds (false, null, 0 and "" count as off). */
export function soundOn(options) {
  return Boolean(options) && isOn(options.soundEnabled);
}

/** Attaches an element that removes itself after `lifetime` ms, scene or no scene. */
export function attachTransient(parent, element, lifetime, clock = browserClock) {
  parent.appendChild(element);
  clock.setTimeout(() => element.remove(), lifetime);
  return element;
}
