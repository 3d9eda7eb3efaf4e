// Every character's final scene on the real overlay, screenshotted for a look.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launch, waitFor, sleep, freshHome } from './harness.js';
import { startFeedServer, feed } from './support/feed-server.js';
import { fakeOpener } from './support/x-recorders.js';
import { recordFlights } from './support/flight-recorder.js';
import { characterProfiles } from '../../web/characters/roster.js';

const shots = process.env.ORVANDEL_E2E_SHOTS || join(tmpdir(), 'orvandel-e2e-shots');
let run;
let overlay;
let server;
const openerHome = freshHome();

before(async () => {
  // A calendar with no calls keeps the settings window hidden and the screen free.
  server = await startFeedServer({ '/empty.ics': feed([]) });
  run = await launch({
    displayOptions: { windowManager: true, compositor: true },
    settings: { settings: { calendars: [{ id: 'c', name: 'x', icalUrl: server.url('/empty.ics'), character: 'ufo', enabled: true }], speedFactor: 0.7 } },
    env: { PATH: fakeOpener(openerHome).path },
  });
  // The page hears demo requests once its first refresh is done.
  await waitFor(() => server.requests.length > 0, { what: 'the first refresh' });
  await sleep(1000);
  overlay = await run.program.page('overlay.html');
  await overlay.evaluate(recordFlights);
});
after(async () => {
  await run?.stop();
  await server?.close();
  openerHome.remove();
});

const flightsEnded = () => overlay.evaluate('window.__flights.filter((a) => a === false).length');
const flightsStarted = () => overlay.evaluate('window.__flights.filter((a) => a === true).length');
const demo = (character) => overlay.evaluate(`window.__host.emitTo('overlay', 'demo-flight', { character: '${character}' }).then(() => true)`);

for (const { id: character } of characterProfiles) {
  test(`the ${character}'s final scene shows its card with a countdown and a join button`, { timeout: 150000 }, async () => {
    // The demo stages rotate flyby, hover, final; a request during a flight is dropped but
    // counts, so the third request is the final scene.
    const ended = await flightsEnded();
    const started = await flightsStarted();
    await demo(character);
    await waitFor(async () => (await flightsStarted()) === started + 1, { what: 'the first demo' });
    await demo(character);
    // The snail crawls until the call starts, ten minutes away in a first demo: a click on it ends it.
    if (character === 'snail') await overlay.evaluate(`document.querySelector('#stage .snail-walk').click()`);
    await waitFor(async () => (await flightsEnded()) === ended + 1, { timeout: 60000, what: 'the first demo to end' });
    await demo(character);
    await waitFor(async () => (await flightsStarted()) === started + 2, { what: 'the final scene to start' });
    const card = await waitFor(() => overlay.evaluate(`(() => {
      const buttons = [...document.querySelectorAll('#stage button')].filter((b) => b.getClientRects().length > 0);
      if (buttons.length < 2) return null;
      const card = buttons[0].closest('.clickable');
      return { text: card.textContent, buttons: buttons.map((b) => b.textContent), dim: document.querySelector('#dim').className };
    })()`), { timeout: 80000, what: 'the final card' });
    await new Promise((r) => setTimeout(r, 1500));  // let the card settle before the picture
    const path = run.display.screenshot(join(shots, `final-${character}.png`));
    console.log(`${character}: ${path} — buttons ${JSON.stringify(card.buttons)}, dim "${card.dim}"`);
    assert.match(card.text, /Demo: standup con il team/);
    assert.match(card.dim, /\bon\b/);
    // The second button dismisses the scene.
    await overlay.evaluate(`[...document.querySelectorAll('#stage button')].filter((b) => b.getClientRects().length > 0)[1].click()`);
    await waitFor(async () => (await flightsEnded()) === ended + 2, { what: 'the final scene to end' });
    assert.equal(await overlay.evaluate('document.querySelector("#dim").className'), '');
  });
}
