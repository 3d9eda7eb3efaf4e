import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { attachTransient, createScene, playScene, requestJoin, soundOn } from './scene.js';
import { showDim } from './dim.js';
import { createSceneClock } from '../test-support/scene-clock.js';

let clock;
let stageElement;

beforeEach(() => {
  vi.useFakeTimers();
  clock = createSceneClock();
  document.body.innerHTML = '<div id="dim"></div><div id="stage"></div>';
  stageElement = document.getElementById('stage');
});
afterEach(() => { vi.useRealTimers(); });

describe('createScene', () => {
  it('ends once: timers and frames stop, hooks run in order, elements go, completion settles', async () => {
    const scene = createScene(clock);
    const order = [];
    const a = scene.add(stageElement, document.createElement('div'));
    const detached = scene.own(document.createElement('div'));
    scene.onEnd(() => order.push(`hook1 with ${stageElement.children.length} children`));
    scene.onEnd(() => order.push('hook2'));
    const timeout = vi.fn();
    const interval = vi.fn();
    const frame = vi.fn();
    scene.setTimeout(timeout, 1000);
    scene.setInterval(interval, 500);
    scene.startFrames(frame);

    clock.frameAt(500);
    expect(interval).toHaveBeenCalledTimes(1);
    expect(frame).toHaveBeenCalledWith(500, clock.monotonic());

    let settled = false;
    scene.completion.then(() => { settled = true; });
    scene.end();
    scene.end();
    await Promise.resolve();
    expect(settled).toBe(true);
    expect(order).toEqual(['hook1 with 1 children', 'hook2']); // hooks before removal
    expect(a.isConnected).toBe(false);
    expect(detached.isConnected).toBe(false);
    expect(stageElement.children).toHaveLength(0);

    clock.runUntil(5000);
    expect(timeout).not.toHaveBeenCalled();
    expect(interval).toHaveBeenCalledTimes(1);
    expect(frame).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
    expect(clock.pendingFrames()).toBe(0);
  });

  it.each([
    ['aborts while the scene runs', (controller) => controller.abort(), true],
    ['had aborted before', null, true],
    ['never aborts', () => {}, false],
  ])('endOnAbort: a signal that %s ends the scene through its usual end', async (_label, later, ends) => {
    const controller = new AbortController();
    if (later === null) controller.abort();
    const scene = createScene(clock);
    const hook = vi.fn();
    const element = scene.add(stageElement, document.createElement('div'));
    scene.onEnd(hook);
    scene.startFrames(() => {});
    scene.endOnAbort(controller.signal);
    if (later) later(controller);
    await Promise.resolve();
    expect([scene.ended, hook.mock.calls.length, element.isConnected, clock.pendingFrames()])
      .toEqual(ends ? [true, 1, false, 0] : [false, 0, true, 1]);
  });

  it('endOnAbort without a signal changes nothing, and an abort after the end does nothing more', () => {
    const scene = createScene(clock);
    scene.endOnAbort(undefined);
    expect(scene.ended).toBe(false);
    const controller = new AbortController();
    const removeListener = vi.spyOn(controller.signal, 'removeEventListener');
    const hook = vi.fn();
    scene.onEnd(hook);
    scene.endOnAbort(controller.signal);
    scene.end();
    expect(removeListener).toHaveBeenCalledTimes(1);
    controller.abort();
    expect(hook).toHaveBeenCalledTimes(1);
  });

  it('measures t from the monotonic reading taken when the scene starts', () => {
    clock.advance(250);
    const scene = createScene(clock);
    const frame = vi.fn();
    scene.startFrames(frame);
    clock.frameAt(1250);
    expect(frame).toHaveBeenCalledWith(1000, clock.monotonic());
  });

  it('a frame that ends the scene asks for no further frame', () => {
    const scene = createScene(clock);
    scene.startFrames((t) => { if (t >= 100) scene.end(); });
    clock.frameAt(50);
    expect(clock.pendingFrames()).toBe(1);
    clock.frameAt(100);
    expect(clock.pendingFrames()).toBe(0);
  });

  it.each([
    ['a frame', (scene, fail) => scene.startFrames(fail), () => clock.frameAt(16)],
    ['a timeout', (scene, fail) => scene.setTimeout(fail, 100), () => clock.advance(100)],
    ['an interval', (scene, fail) => scene.setInterval(fail, 100), () => clock.advance(100)],
    ['a click', (scene, fail) => {
      const button = scene.add(stageElement, document.createElement('button'));
      scene.onClick(button, fail);
    }, () => stageElement.querySelector('button').click()],
  ])('an error in %s ends the scene instead of leaving it stuck', async (_, arm, trigger) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const scene = createScene(clock);
    scene.add(stageElement, document.createElement('div'));
    arm(scene, () => { throw new Error('boom'); });
    trigger();
    expect(scene.ended).toBe(true);
    expect(stageElement.querySelector('div')).toBeNull();
    await expect(scene.completion).resolves.toBeUndefined();
    expect(errors).toHaveBeenCalled();
    errors.mockRestore();
  });

  it('playScene settles at once when building the scene fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const completion = playScene(clock, (scene) => {
      scene.add(stageElement, document.createElement('div'));
      throw new Error('cannot build');
    });
    await expect(completion).resolves.toBeUndefined();
    expect(stageElement.children).toHaveLength(0);
    errors.mockRestore();
  });

  it('after the end, new hooks run at once, new elements are removed and no timer starts', () => {
    const scene = createScene(clock);
    scene.end();
    const hook = vi.fn();
    scene.onEnd(hook);
    expect(hook).toHaveBeenCalledTimes(1);
    const late = scene.add(stageElement, document.createElement('div'));
    expect(late.isConnected).toBe(false);
    expect(scene.setTimeout(() => {}, 10)).toBeNull();
    scene.startFrames(() => {});
    expect(vi.getTimerCount()).toBe(0);
    expect(clock.pendingFrames()).toBe(0);
  });

  it('clearTimeout and clearInterval stop single timers', () => {
    const scene = createScene(clock);
    const fn = vi.fn();
    const t = scene.setTimeout(fn, 100);
    const i = scene.setInterval(fn, 100);
    scene.clearTimeout(t);
    scene.clearInterval(i);
    clock.advance(1000);
    expect(fn).not.toHaveBeenCalled();
  });
});

describe('joining', () => {
  it.each([
    ['https://meet.google.com/abc-defg-hij', 1],
    ['', 0],
    [null, 0],
    [undefined, 0],
  ])('joinAndEnd with link %s opens it %i time(s) and ends the scene', (link, calls) => {
    const scene = createScene(clock);
    const onJoin = vi.fn();
    const event = { title: 'x', start: 0, link };
    scene.joinAndEnd({ onJoin }, event);
    scene.joinAndEnd({ onJoin }, event);
    expect(onJoin).toHaveBeenCalledTimes(calls);
    if (calls) expect(onJoin).toHaveBeenCalledWith(link);
    expect(scene.ended).toBe(true);
  });

  it('requestJoin neither throws nor leaves a rejection unhandled when opening fails', async () => {
    const rejected = vi.fn(() => Promise.reject(new Error('outside the scope')));
    const throwing = vi.fn(() => { throw new Error('no opener'); });
    const event = { link: 'https://zoom.us/j/1' };
    expect(() => requestJoin({ onJoin: rejected }, event)).not.toThrow();
    expect(() => requestJoin({ onJoin: throwing }, event)).not.toThrow();
    expect(() => requestJoin({}, event)).not.toThrow();
    await Promise.resolve();
    expect(rejected).toHaveBeenCalledWith('https://zoom.us/j/1');
  });
});

describe('soundOn', () => {
  it.each([
    [true, true], [false, false], [null, false], [0, false], ['', false], [1, true], ['yes', true],
  ])('soundEnabled %s plays sound: %s', (value, on) => {
    expect(soundOn({ soundEnabled: value })).toBe(on);
  });
});

describe('showDim', () => {
  it.each([
    [undefined, ['on']],
    ['rose', ['on', 'theme-rose']],
    ['orange', ['on', 'theme-orange']],
  ])('theme %s adds %j and the undo removes them all', (theme, classes) => {
    const dim = document.getElementById('dim');
    const undo = showDim(dim, theme);
    expect([...dim.classList]).toEqual(classes);
    undo();
    expect(dim.className).toBe('');
  });
});

describe('attachTransient', () => {
  it('removes the element after its lifetime, even after its scene ended', () => {
    const scene = createScene(clock);
    const puff = attachTransient(stageElement, document.createElement('span'), 1700, clock);
    scene.end();
    clock.advance(1699);
    expect(puff.isConnected).toBe(true);
    clock.advance(1);
    expect(puff.isConnected).toBe(false);
  });
});
