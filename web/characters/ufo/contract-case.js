// What the shared scene contract needs to know about the UFO: see the suite in
// scenes/character-contract.test.js for what each field means.
import { UfoCharacter } from './scene.js';

export default function contractCase({ now }) {
  return {
    Character: UfoCharacter,
    sounds: ['playUfoSweep', 'playAbductionHum'],
    crossingSound: 'playUfoSweep',
    eventAhead: 5 * 60_000,
    element: '.convoy',
    clickInside: '.banner-title',
    clickAt: 3000,
    crossing: {
      flyby: [[1, 9000], [1.4, 12_600], [0.7, 6300], [undefined, 9000]],
      hover: [[1, 11_800], [1.4, 15_400], [0.7, 9100]],
    },
    transient: null,
    final: {
      options: { stage: 'abduction' },
      start: now + 60_000,
      beforeCard: (clock) => clock.frameAt(1999),
      cardAt: 2000,
      inert: ['.ufo', '.beam'],
      timeout: 120_000,
      dim: 'on',
    },
    style: {
      setUp: (fly, clock) => { fly({ stage: 'abduction' }); clock.frameAt(2000); },
      passThrough: ['.beam'],
      takeMouse: ['.abduct-card'],
    },
  };
}
