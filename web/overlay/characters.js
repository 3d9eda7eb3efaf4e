// One object per character, made once when the page loads. A character that has not landed yet
// flies the UFO: give it its own entry here when its scene exists.

import { UfoCharacter } from '../scenes/ufo.js';

const ufo = new UfoCharacter();

export const charactersById = Object.freeze({
  ufo,
  train: ufo,
  cat: ufo,
  snail: ufo,
  plane: ufo,
});
