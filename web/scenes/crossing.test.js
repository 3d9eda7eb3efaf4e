import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { crossingLength, crossingProgress, driveCrossing, effectiveSpeed, travelDuration } from './crossing.js';
import { createEndGuard } from './end-guard.js';
import { createScene } from './scene.js';
import { createSceneClock } from '../test-support/scene-clock.js';

const UFO = { base: 9000, pause: 2800 };

describe('crossing progress', () => {
  it.each([
    // base, pause, speed, hover, total length
    [9000, 2800, 1, false, 9000],
    [9000, 2800, 1.4, false, 12600],
    [9000, 2800, 0.7, false, 6300],
    [9000, 2800, undefined, false, 9000],
    [9000, 2800, 1, true, 11800],
    [9000, 2800, 1.4, true, 15400],
    [9000, 2800, 0.7, true, 9100],
    [10000, 3000, 1, true, 13000],
    [9500, 2800, 1.4, false, 13300],
  ])('base %i, pause %i, speed %s, hover %s lasts %i ms', (base, pause, speedFactor, hover, length) => {
    const rule = { base, pause, speedFactor, hover };
    expect(crossingLength(rule)).toBeCloseTo(length, 6);
    // The first frame at the length reaches 1; a frame just before does not.
    expect(crossingProgress(length - 0.5, rule).progress).toBeLessThan(1);
    expect(crossingProgress(length, rule).progress).toBeGreaterThanOrEqual(1 - 1e-12);
  });

  it('plain crossing is linear in t', () => {
    const rule = { ...UFO, speedFactor: 1, hover: false };
    expect(crossingProgress(0, rule)).toEqual({ progress: 0, paused: false });
    expect(crossingProgress(4500, rule)).toEqual({ progress: 0.5, paused: false });
    expect(crossingProgress(6750, rule).progress).toBeCloseTo(0.75, 12);
    // A plain crossing never pauses, whatever the pause value.
    expect(crossingProgress(5000, rule).paused).toBe(false);
  });

  it.each([
    [0, 0, false],
    [2250, 0.25, false],
    [4499, 0.5 * 4499 / 4500, false],
    [4500, 0.5, true],
    [6000, 0.5, true],
    [7299, 0.5, true],
    [7300, 0.5, false],
    [9550, 0.75, false],
    [11800, 1, false],
  ])('hover crossing at %i ms stands at %f (paused %s)', (t, progress, paused) => {
    const result = crossingProgress(t, { ...UFO, speedFactor: 1, hover: true });
    expect(result.progress).toBeCloseTo(progress, 9);
    expect(result.paused).toBe(paused);
  });

  it('does not scale the pause with the speed factor', () => {
    const rule = { ...UFO, speedFactor: 1.4, hover: true };
    // D = 12,600, H = 6,300: pause from 6,300 to 9,100.
    expect(crossingProgress(6299, rule).paused).toBe(false);
    expect(crossingProgress(6300, rule).paused).toBe(true);
    expect(crossingProgress(9099, rule).paused).toBe(true);
    expect(crossingProgress(9100, rule)).toEqual({ progress: 0.5, paused: false });
  });

  it.each([
    [1, 1], [1.4, 1.4], [0.7, 0.7], [undefined, 1], [null, 1], [0, 1], [-2, 1],
    [Number.NaN, 1], [Number.POSITIVE_INFINITY, 1], ['1.4', 1],
  ])('speed factor %s counts as %s', (given, used) => {
    expect(effectiveSpeed(given)).toBe(used);
    expect(travelDuration(9000, given)).toBeCloseTo(9000 * used, 9);
  });
});

describe('createEndGuard', () => {
  it('runs the end the first time only', () => {
    const run = vi.fn();
    const guard = createEndGuard(run);
    expect(guard.done).toBe(false);
    guard.end();
    guard.end();
    guard.end();
    expect(run).toHaveBeenCalledTimes(1);
    expect(guard.done).toBe(true);
  });

  it('counts as done while the end itself runs, so a nested request is ignored', () => {
    let guard;
    const run = vi.fn(() => guard.end());
    guard = createEndGuard(run);
    guard.end();
    expect(run).toHaveBeenCalledTimes(1);
  });
});

describe('driveCrossing', () => {
  beforeEach(() => { vi.useFakeTimers(); });
  afterEach(() => { vi.useRealTimers(); });

  it('steps every frame and ends the scene on the first frame at p >= 1', async () => {
    const clock = createSceneClock();
    const scene = createScene(clock);
    const steps = [];
    driveCrossing(scene, { ...UFO, speedFactor: 1, hover: true }, (step) => steps.push(step));

    clock.frameAt(0);
    clock.frameAt(5000);
    clock.frameAt(11_799);
    expect(scene.ended).toBe(false);
    expect(steps.map((s) => s.paused)).toEqual([false, true, false]);
    expect(steps[1]).toEqual({ t: 5000, progress: 0.5, paused: true });

    clock.frameAt(11_800);
    expect(scene.ended).toBe(true);
    expect(steps).toHaveLength(3); // the ending frame moves nothing
    expect(clock.pendingFrames()).toBe(0);
    await expect(scene.completion).resolves.toBeUndefined();
  });
});
