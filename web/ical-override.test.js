// series-walk.js wraps two private methods of ical.js's rule iterator (`next` and
// `check_contracting_rules`) to bound rules that never converge. It was written against the
// ical.js version pinned in package.json; these tests fail when an update changes what the
// wrapper relies on, so that the wrapper is read again before the update goes in.
import { describe, expect, it } from 'vitest';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import ICAL from 'ical.js';

const readJson = (path) => JSON.parse(readFileSync(resolve(import.meta.dirname, path), 'utf8'));
const pinned = readJson('package.json').dependencies['ical.js'];
const installed = readJson('node_modules/ical.js/package.json').version;

// sha256 of the methods' source text in the pinned version.
const SOURCE_HASHES = {
  next: '43cc324f880433fe6ba882f3dacf72230d759959896c4e7a4504d6f4f1117e6b',
  check_contracting_rules: 'f3243536546325323c95225d4349def6084efa2390684740e633a30aec71a4a7',
};

const iteratorPrototype = () => Object.getPrototypeOf(
  ICAL.Recur.fromString('FREQ=DAILY').iterator(ICAL.Time.fromDateTimeString('2024-01-01T10:00:00')));

describe('the ical.js rule iterator that series-walk.js overrides', () => {
  it('is the exact pinned version', () => {
    expect(pinned).toMatch(/^\d+\.\d+\.\d+$/);
    expect(installed).toBe(pinned);
  });

  it.each(Object.keys(SOURCE_HASHES))('has the %s method it was written against', (name) => {
    const method = iteratorPrototype()[name];
    expect(typeof method).toBe('function');
    expect(createHash('sha256').update(method.toString()).digest('hex')).toBe(SOURCE_HASHES[name]);
  });

  it('calls check_contracting_rules through the instance, where the override sits', () => {
    expect(iteratorPrototype().next.toString()).toContain('this.check_contracting_rules()');
  });
});
