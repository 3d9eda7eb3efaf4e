// The pixels of a screenshot (PNG), read through ImageMagick, and counts over rectangles of it.

import { spawnSync } from 'node:child_process';

/** The picture as { width, height, rgb(x, y) -> [r, g, b] }. */
export function readPixels(file) {
  const size = spawnSync('identify', ['-format', '%w %h', file], { encoding: 'utf8' });
  if (size.status !== 0) throw new Error(`identify failed: ${size.stderr}`);
  const [width, height] = size.stdout.trim().split(' ').map(Number);
  const raw = spawnSync('convert', [file, '-depth', '8', 'rgb:-'], { maxBuffer: 256 * 1024 * 1024 });
  if (raw.status !== 0) throw new Error(`convert failed: ${raw.stderr}`);
  const data = raw.stdout;
  return {
    width,
    height,
    rgb(x, y) {
      const i = 3 * (y * width + x);
      return [data[i], data[i + 1], data[i + 2]];
    },
  };
}

export const isWhite = ([r, g, b]) => r >= 245 && g >= 245 && b >= 245;
export const isBlack = ([r, g, b]) => r <= 8 && g <= 8 && b <= 8;
/** A grey of about `level` in every channel. */
export const isGrey = (level, tolerance = 6) => (rgb) => rgb.every((c) => Math.abs(c - level) <= tolerance);

/**
 * The share of the pixels of `rect` ({ x, y, w, h }, clipped to the picture) for which `test`
 * holds, skipping those inside any of `except`; null when no pixel is left.
 */
export function share(picture, rect, test, except = []) {
  const x0 = Math.max(0, Math.floor(rect.x)); const y0 = Math.max(0, Math.floor(rect.y));
  const x1 = Math.min(picture.width, Math.ceil(rect.x + rect.w));
  const y1 = Math.min(picture.height, Math.ceil(rect.y + rect.h));
  const inside = (x, y, r) => x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
  let counted = 0; let held = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      if (except.some((r) => inside(x, y, r))) continue;
      counted++;
      if (test(picture.rgb(x, y))) held++;
    }
  }
  return counted ? held / counted : null;
}
