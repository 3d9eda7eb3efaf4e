// What the shared scene contract needs to know about the plane: see the suite in
// scenes/character-contract.test.js for what each field means.
import { PlaneCharacter } from './scene.js';

export default function contractCase({ now }) {
  return {
    Character: PlaneCharacter,
    sounds: ['playPlaneEngine', 'playChime'],
    crossingSound: 'playPlaneEngine',
    eventAhead: 5 * 60_000,
    element: '.plane-convoy',
    clickInside: '.plane-sprite',
    clickAt: 3000,
    crossing: {
      flyby: [[1, 9500], [1.4, 13_300], [0.7, 6650], [undefined, 9500]],
      hover: [[1, 12_300], [1.4, 16_100], [0.7, 9450]],
    },
    // Contrail puffs fade out on their own; the one made at 3,000 ms outlives a click then.
    transient: { selector: '.contrail', lifetime: 1500, outliveEnd: true, leftAfterClick: 1 },
    final: {
      options: { stage: 'abduction' },
      start: now + 60_000,
      beforeCard: (clock) => clock.frameAt(2199),
      cardAt: 2200,
      inert: ['.plane-convoy', '.plane-convoy img'],
      beforeClick: (clock) => clock.advance(1000),
      timeout: 120_000,
      dim: 'on theme-orange',
    },
    style: {
      setUp: (fly, clock) => { fly({ stage: 'abduction' }); clock.frameAt(2200); clock.advance(420); },
      passThrough: ['.contrail'],
      takeMouse: ['.plane-convoy', '.abduct-card'],
    },
  };
}
