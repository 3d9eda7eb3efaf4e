// What the shared scene contract needs to know about the snail: see the suite in
// scenes/character-contract.test.js for what each field means.
import { SnailCharacter } from './scene.js';

export default function contractCase({ now }) {
  return {
    Character: SnailCharacter,
    sounds: ['playWhoosh', 'playChime'],
    crossingSound: null,
    // The snail crawls until the call starts: 40 s ahead keeps its journey short.
    eventAhead: 40_000,
    element: '.snail-walk',
    clickInside: '.chip-title',
    clickAt: 5000,
    crossing: null,
    transient: null,
    final: {
      // The snail plays the same scene for every stage.
      options: {},
      start: now + 40_000,
      beforeCard: (clock) => { clock.frameAt(38_800); clock.frameAt(39_999); },
      cardAt: 40_000,
      inert: ['.slime'],
      // The walker keeps taking clicks while the card is shown.
      joinTargets: ['.snail-walk'],
      quiet: { until: 40_000 },
      timeout: 90_000,
      dim: 'on theme-teal',
    },
    style: {
      setUp: (fly) => fly({}),
      passThrough: ['.slime'],
      takeMouse: ['.snail-walk'],
    },
  };
}
