import { describe, it, expect, vi, afterEach } from 'vitest';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { createFakeHost } from './test-support/fake-host.js';

const read = (name) => readFileSync(fileURLToPath(new globalThis.URL(name, import.meta.url)), 'utf8');

afterEach(() => {
  delete globalThis.__host;
});

describe('page entry', () => {
  it('the page module can be imported without starting the page', async () => {
    const fake = createFakeHost();
    globalThis.__host = fake.pageBridge('main');
    vi.resetModules();
    const entry = await import('./settings-page/start-settings-page.js');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(typeof entry.startSettingsPage).toBe('function');
    expect(fake.state.calls).toEqual([]);
  });
});

describe('settings page style sheet', () => {
  const css = read('./main.css').replace(/\/\*[\s\S]*?\*\//g, '');

  // Selectors only: strip declaration blocks from the inside out (keyframes nest one level).
  let selectors = css;
  while (/\{[^{}]*\}/.test(selectors)) selectors = selectors.replace(/\{[^{}]*\}/g, ' ');

  it('styles only classes that the page markup or its calendar rows carry', async () => {
    const html = read('./index.html');
    const { buildCalendarRow } = await import('./settings-page/calendar-row.js');
    const { characterIds, characterTable } = await import('./settings-io.js');
    const row = buildCalendarRow(
      { id: 'x', name: '', icalUrl: '', character: 'ufo', enabled: true },
      { doc: document, characterIds, characterTable, onRemove() {}, onVerify() {}, onTest() {} },
    );
    const known = new Set([
      ...[...html.matchAll(/class="([^"]+)"/g)].flatMap((m) => m[1].split(/\s+/)),
      ...[row, ...row.querySelectorAll('*')].flatMap((el) => [...el.classList]),
    ]);
    const used = new Set([...selectors.matchAll(/\.([a-zA-Z][\w-]*)/g)].map((m) => m[1]));
    expect([...used].filter((name) => !known.has(name))).toEqual([]);
  });

  it('defines the five animations that its rules run', () => {
    const defined = [...css.matchAll(/@keyframes\s+([\w-]+)/g)].map((m) => m[1]).sort();
    expect(defined).toEqual(['heroBeam', 'heroFloat', 'heroSuck', 'twinkle', 'walkerBob']);
    const run = new Set([...css.matchAll(/animation:\s*([\w-]+)/g)].map((m) => m[1]));
    expect([...run].sort()).toEqual(defined);
  });

  // The header runs without end while the window is open: anything but these would lay out
  // and repaint the page on every frame.
  it('animates only transform and opacity, which change no layout', () => {
    const frames = [...css.matchAll(/@keyframes\s+([\w-]+)\s*\{((?:[^{}]*\{[^{}]*\})*)[^{}]*\}/g)];
    expect(frames).toHaveLength(5);
    const animated = frames.flatMap(([, name, body]) => [...body.matchAll(/\{([^{}]*)\}/g)]
      .flatMap((block) => block[1].split(';').map((d) => d.split(':')[0].trim()).filter(Boolean))
      .map((property) => `${name} ${property}`));
    expect(animated.filter((entry) => !/ (transform|opacity)$/.test(entry))).toEqual([]);
  });
});
