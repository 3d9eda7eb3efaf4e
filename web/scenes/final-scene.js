// Pieces of the final-alarm scenes (stage "abduction", and the snail's ending).
//
//   const card = createSceneCard(scene, handlers, {
//     event, theme: 'amber', label: '…', linkedJoinText: '🚂 Sali a bordo',
//     dismissText: 'Perdi il treno',
//   }, this.clock);
//   card.element.style.left = '50%'; card.element.style.top = '26%';
//
//   driveArrival(scene, 2200, {
//     moving(eased, t) { ...place the character at x0 + (xs - x0) * eased... },
//     arrived(t)       { revealCard(scene, { stageElement, dim, theme: 'amber', card, timeout: 120000 }); },
//     resting(t)       { ...optional hover motion, every frame from the arrival on... },
//   });
//
//   keepPlaced(scene, this, (viewport) => keepCardOnScreen(card.element, at, viewport));
//
// createSceneCard wires the card into the scene: join opens the link (if any) and ends the
// scene, dismiss ends it, the countdown stops and the card goes away at the end.
import { createAlarmCard, joinTextFor } from './alarm-card.js';
import { browserClock } from './clock.js';
import { showDim } from './dim.js';
import { easeOutCubic } from './format.js';

export function createSceneCard(scene, handlers, options, clock = browserClock) {
  const { event, linkedJoinText, ...rest } = options;
  const card = createAlarmCard({
    ...rest,
    event,
    joinText: joinTextFor(event, linkedJoinText),
    onJoin: () => scene.joinAndEnd(handlers, event),
    onDismiss: () => scene.end(),
  }, clock);
  scene.onEnd(card.dispose);
  scene.own(card.element);
  return card;
}

/** Dims the screen in the theme, shows the card and starts the card's timeout. */
export function revealCard(scene, { stageElement, dim, theme, card, timeout }) {
  scene.onEnd(showDim(dim, theme));
  stageElement.appendChild(card.element);
  scene.setTimeout(() => scene.end(), timeout);
}

/**
 * Runs place(viewport) now and again whenever the window's size changes (the overlay follows a
 * screen change), until the scene ends: what place() puts on the screen stays there.
 */
export function keepPlaced(scene, character, place) {
  place(character.viewport());
  scene.onEnd(character.viewportChanges(() => scene.run(place, character.viewport())));
}

/**
 * Eased arrival over `duration` ms: moving(eased, t) on frames before it, then arrived(t) once
 * on the first frame at or after it, and resting(t) on that frame and every later one.
 */
export function driveArrival(scene, duration, { moving, arrived, resting }) {
  let hasArrived = false;
  scene.startFrames((t) => {
    if (t < duration) {
      moving(easeOutCubic(t / duration), t);
      return;
    }
    if (!hasArrived) {
      hasArrived = true;
      if (arrived) arrived(t);
      if (scene.ended) return;
    }
    if (resting) resting(t);
  });
}
