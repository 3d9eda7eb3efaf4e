// The crossing progress rule, shared by every character.
//
// A crossing moves its group from x0 to x1 by one progress value p (0..1):
//
//   driveCrossing(scene, { base: 9000, pause: 2800, speedFactor, hover }, ({ t, progress, paused }) => {
//     group.classList.toggle('pulsing', paused);
//     group.style.transform = `translate(${x0 + (x1 - x0) * progress}px, ${y}px)`;
//   });
//
// The first frame that reaches p >= 1 ends the scene instead of calling the step. Only the
// travel time scales with speedFactor; the mid-path pause of a hover crossing does not.

/** The speed factor in force: anything but a positive finite number counts as 1. */
export function effectiveSpeed(speedFactor) {
  return typeof speedFactor === 'number' && Number.isFinite(speedFactor) && speedFactor > 0
    ? speedFactor
    : 1;
}

/** Total travel time D of a crossing, without the pause. */
export function travelDuration(base, speedFactor) {
  return base * effectiveSpeed(speedFactor);
}

/** Progress at t ms after the start; `paused` is true while a hover crossing holds mid-path. */
export function crossingProgress(t, { base, pause = 0, speedFactor, hover = false }) {
  const travel = travelDuration(base, speedFactor);
  if (!hover) return { progress: t / travel, paused: false };
  const half = travel / 2;
  if (t < half) return { progress: (0.5 * t) / half, paused: false };
  if (t < half + pause) return { progress: 0.5, paused: true };
  return { progress: 0.5 + (0.5 * (t - half - pause)) / half, paused: false };
}

/** Total length of a crossing: D for a plain one, D + P for a hover one. */
export function crossingLength({ base, pause = 0, speedFactor, hover = false }) {
  return travelDuration(base, speedFactor) + (hover ? pause : 0);
}

/** Runs the crossing on the scene's frame loop; see the header. */
export function driveCrossing(scene, rule, onStep) {
  scene.startFrames((t) => {
    const { progress, paused } = crossingProgress(t, rule);
    if (progress >= 1) {
      scene.end();
      return;
    }
    onStep({ t, progress, paused });
  });
}
