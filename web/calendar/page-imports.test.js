import { readFileSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const SPECIFIER = /(?:^|[\s;])(?:import|export)\s[^'"]*?from\s*['"]([^'"]+)['"]|(?:^|[\s;])import\s*\(?\s*['"]([^'"]+)['"]/g;

// Every module a page entry loads on its own thread, by static and dynamic imports; a module
// worker (new Worker(new URL(…))) is a thread of its own and is not followed.
function pageModules(entry) {
  const seen = new Set();
  const packages = new Set();
  const visit = (file) => {
    if (seen.has(file)) return;
    seen.add(file);
    const source = readFileSync(file, 'utf8').replace(/\/\/[^\n]*|\/\*[\s\S]*?\*\//g, '');
    for (const match of source.matchAll(SPECIFIER)) {
      const specifier = match[1] ?? match[2];
      if (specifier.startsWith('.')) visit(join(dirname(file), specifier));
      else packages.add(specifier);
    }
  };
  visit(join(web, entry));
  return { files: [...seen].map((file) => relative(web, file).split(sep).join('/')), packages: [...packages] };
}

describe('the pages leave the calendar reader to its worker', () => {
  it.each(['main.js', 'overlay.js'])('%s loads no module of calendar/ and no package', (entry) => {
    const { files, packages } = pageModules(entry);
    expect(files).toContain('settings-io.js');
    expect(files).toContain('feed-reader.js');
    expect(files.filter((file) => file.startsWith('calendar/'))).toEqual([]);
    expect(packages).toEqual([]);
  });

  it('the worker loads the reader', () => {
    const { files, packages } = pageModules('feed-reader/reader-worker.js');
    expect(files).toContain('calendar/read-feed.js');
    expect(packages).toContain('ical.js');
  });
});
