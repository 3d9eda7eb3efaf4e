// What the shared scene contract needs to know about the train: see the suite in
// scenes/character-contract.test.js for what each field means.
import { TrainCharacter } from './scene.js';

export default function contractCase({ now, twoLaterCalls }) {
  return {
    Character: TrainCharacter,
    sounds: ['playTrainHorn', 'playChime'],
    crossingSound: 'playTrainHorn',
    eventAhead: 5 * 60_000,
    extras: () => ({ agenda: [] }),
    element: '.train-convoy',
    clickInside: '.wagon-emoji',
    clickOptions: () => ({ agenda: twoLaterCalls() }),
    clickAt: 3000,
    crossing: {
      flyby: [[1, 10_000], [1.4, 14_000], [0.7, 7000], [undefined, 10_000]],
      hover: [[1, 13_000], [1.4, 17_000], [0.7, 10_000]],
    },
    transient: { selector: '.steam', lifetime: 1700 },
    final: {
      options: { stage: 'abduction' },
      start: now + 60_000,
      beforeCard: (clock) => clock.frameAt(2199),
      cardAt: 2200,
      inert: ['.train-convoy'],
      beforeClick: (clock) => clock.advance(1000),
      timeout: 120_000,
      dim: 'on theme-amber',
    },
    style: {
      setUp: (fly, clock) => { fly({}); clock.frameAt(800); },
      passThrough: ['.steam', '.rails'],
      takeMouse: ['.train-convoy'],
    },
  };
}
