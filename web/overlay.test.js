import { describe, it, expect, vi, beforeAll, afterAll } from 'vitest';
import { createFakeHost } from './test-support/fake-host.js';
import * as scheduler from './overlay/scheduler.js';
import { charactersById } from './overlay/characters.js';
import { characterProfiles } from './characters/roster.js';

let host;
let overlay;

beforeAll(async () => {
  document.body.innerHTML = '<div id="dim"></div><div id="stage"></div>';
  host = createFakeHost({ label: 'overlay' });
  globalThis.__host = host.pageBridge('overlay');
  const { createRealOverlayPage } = await import('./overlay/real-overlay-page.js');
  overlay = { ...scheduler, charactersById, ...createRealOverlayPage() };
});

afterAll(() => { delete globalThis.__host; });

describe('the overlay page with its real parts', () => {
  it('does not start itself when made', async () => {
    await vi.dynamicImportSettled();
    expect(host.state.calls).toEqual([]);
    expect(host.state.listeners).toEqual([]);
  });

  it('offers the scheduler and its constants', () => {
    for (const name of ['startOverlay', 'refreshEvents', 'stageFor', 'checkReminders', 'reportClickRects',
      'runFlight', 'runDemo', 'demoAgenda', 'demoCharacter']) {
      expect(typeof overlay[name]).toBe('function');
    }
    expect([overlay.refreshPeriod, overlay.tickPeriod, overlay.dueWindow, overlay.reportPeriod,
      overlay.eventHorizon]).toEqual([120_000, 5_000, 60_000, 120, 86_400_000]);
  });

  it('has a character with fly for every character id', () => {
    expect(Object.keys(overlay.charactersById)).toEqual(characterProfiles.map(({ id }) => id));
    for (const character of Object.values(overlay.charactersById)) {
      expect(typeof character.fly).toBe('function');
    }
  });

  it('reads the escalation setting from the settings in force', () => {
    expect([30, 10, 5, 1].map(overlay.stageFor)).toEqual(['flyby', 'flyby', 'hover', 'abduction']);
  });
});

describe('the page with its real parts', () => {
  it('plays a demo with the UFO, reports its banner and cleans up', async () => {
    vi.useFakeTimers();
    try {
      host.state.files['settings.json'] = JSON.stringify({
        settings: { calendars: [{ id: 'c1', name: 'Lavoro', icalUrl: 'https://example.invalid/a.ics', character: 'ufo', enabled: true }] },
      });
      host.command('fetch_ical', () => '');
      host.command('set_flight_active', () => null);
      host.command('set_click_rects', () => null);
      await overlay.startOverlay();
      expect(host.callsOf('invoke', 'fetch_ical').map((c) => c.args)).toEqual([{ url: 'https://example.invalid/a.ics' }]);

      host.hostEmit('demo-flight', null, 'overlay');
      await vi.advanceTimersByTimeAsync(120);
      expect(document.querySelectorAll('#stage .clickable')).toHaveLength(1);
      const reports = host.callsOf('invoke', 'set_click_rects');
      expect(reports).toHaveLength(1);
      expect(reports[0].args.rects).toHaveLength(1);

      await vi.advanceTimersByTimeAsync(15_000);
      expect(document.getElementById('stage').children).toHaveLength(0);
      // The calendar's failed read (no worker here) is retried meanwhile; the flight's calls end it.
      const tail = host.state.calls.filter((c) => c.kind === 'invoke' && c.name !== 'fetch_ical').slice(-2);
      expect(tail.map((c) => [c.name, c.args])).toEqual([
        ['set_click_rects', { rects: [] }], ['set_flight_active', { active: false }],
      ]);
    } finally {
      vi.useRealTimers();
    }
  });
});
