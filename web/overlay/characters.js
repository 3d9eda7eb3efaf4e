// One object per character, made once when the page loads; a calendar's `character` names its
// entry here, and a name not found here flies the UFO.

import { UfoCharacter } from '../scenes/ufo.js';
import { TrainCharacter } from '../scenes/train.js';
import { CatCharacter } from '../scenes/cat.js';
import { SnailCharacter } from '../scenes/snail.js';
import { PlaneCharacter } from '../scenes/plane.js';

const ufo = new UfoCharacter();

export const charactersById = Object.freeze({
  ufo,
  train: new TrainCharacter(),
  cat: new CatCharacter(),
  snail: new SnailCharacter(),
  plane: new PlaneCharacter(),
});
