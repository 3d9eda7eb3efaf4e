// Whatever the title, every final card lies wholly on the screen with its countdown and both
// buttons, a real pointer click on its dismiss button ends the scene, and every crossing ends
// with its whole group off the screen. Real reminders from local feeds drive the overlay at
// two screen sizes; the scenes show the titles that real invitations carry.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { launch, waitFor, sleep, artifactPath, freshHome } from './harness.js';
import { startFeedServer, feed } from './support/feed-server.js';
import { fakeOpener } from './support/x-recorders.js';
import { nextRectReport, recordFlights } from './support/flight-recorder.js';
import { waitUntilAtRest } from './support/at-rest.js';
import { setScreenSize } from './support/screen-size.js';
import { characterProfiles } from '../../web/characters/roster.js';

const SIZES = [[1920, 1080], [1280, 720]];
const CHARACTERS = characterProfiles.map(({ id }) => id);
// A character with a demo lead of its own plays one scene and never crosses.
const CROSSERS = characterProfiles.filter(({ demoLead }) => demoLead === null).map(({ id }) => id);
const MARGIN = 24;
const CARD = '#stage .abduct-card';

// No commas or semicolons: the test feed writes titles as they are.
const words = 'Riunione di pianificazione trimestrale con il team prodotto 📅 marketing e vendite: '
  + 'ordine del giorno - budget - assunzioni - rilascio della versione nuova e domande aperte. ';
const sentence = (n) => words.repeat(Math.ceil(n / words.length)).slice(0, n).trimEnd();
const TITLES = {
  short: 'Standup',
  '150 characters': sentence(150),
  '400 characters': sentence(400),
  'no space': `https://intranet.example.com/progetti/${'Q3-pianificazione-'.repeat(9)}riunione`,
};

// Where each card stands when it fits: its horizontal centre and top edge; the cat's card is
// placed by its transform, centred on the screen and resting on its floor. `above`: the y above
// which the card stays.
const CARD_AT = {
  ufo: (w, h) => ({ centre: w / 2, top: h * 0.12 + 96 + h * 0.46 - 40 }),
  train: (w, h) => ({ centre: w / 2, top: h * 0.26 }),
  cat: (w, h) => ({ centre: w / 2, top: h - 320 }),
  // The snail's card also keeps clear of the snail resting at H − 150, where there is room.
  snail: (w, h) => ({ centre: w - 250, top: h * 0.42, above: h - 150 }),
  plane: (w, h) => ({ centre: w / 2, top: h * 0.32 }),
};
// Where each crossing ends when its group is narrow enough.
const CROSSING_END = { ufo: () => -780, cat: () => -720, plane: () => -960, train: (wagons) => -640 - 150 * wagons - 160 };

// Records, every frame, the box around the crossing group and all its parts.
const RECORD_GROUP = `(() => {
  window.__group = null;
  const loop = (time) => {
    const group = document.querySelector('#stage > .clickable');
    // Until its first frame places it, a group stands at the corner; final scenes have no banner.
    if (group && group.style.transform && group.querySelector('.banner-title')) {
      let left = Infinity; let right = -Infinity;
      for (const el of [group, ...group.querySelectorAll('*')]) {
        const r = el.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;
        left = Math.min(left, r.left); right = Math.max(right, r.right);
      }
      const first = window.__group?.first ?? { left, time };
      // A long title is cut with "…"; the character, the title's start and the time text are
      // on the screen together at some moment of the crossing.
      const title = group.querySelector('.banner-title');
      const cut = title.scrollWidth > title.clientWidth + 1;
      const inView = (el) => { const r = el.getBoundingClientRect(); return r.left >= 0 && r.right <= innerWidth; };
      const character = group.querySelector('.ufo, .cat, .loco, .plane-sprite');
      const titleStart = title.getBoundingClientRect().left;
      const together = Boolean(character) && inView(character) && titleStart >= 0 && titleStart < innerWidth
        && inView(group.querySelector('.banner-when'));
      window.__group = { first, left, right, time, width: right - left, cut: cut || window.__group?.cut === true,
        together: together || window.__group?.together === true, titleText: title.textContent,
        titleWidth: title.getBoundingClientRect().width };
    }
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  return true;
})()`;

// The card, its parts and the walker as they lie now.
const MEASURE_CARD = `(() => {
  const card = document.querySelector('#stage .abduct-card');
  if (!card) return null;
  const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
  const title = card.querySelector('.card-title');
  // The height of one line of the title, from a probe of one character.
  const probe = title.cloneNode();
  probe.textContent = 'X';
  card.appendChild(probe);
  const lineHeight = probe.getBoundingClientRect().height;
  probe.remove();
  const style = getComputedStyle(card);
  // What rests with the card: the snail and its chip, the train in the station.
  const resting = document.querySelector('#stage .snail-walk, #stage .train-convoy');
  let restingBox = null;
  if (resting) {
    restingBox = { left: Infinity, right: -Infinity, top: Infinity };
    for (const el of [resting, ...resting.querySelectorAll('*')]) {
      const r = el.getBoundingClientRect();
      restingBox.left = Math.min(restingBox.left, r.left); restingBox.right = Math.max(restingBox.right, r.right);
      restingBox.top = Math.min(restingBox.top, r.top);
    }
  }
  return {
    viewport: { width: innerWidth, height: innerHeight },
    card: box(card), width: card.offsetWidth, height: card.offsetHeight,
    left: parseFloat(style.left), top: parseFloat(style.top), transform: card.style.transform,
    count: box(card.querySelector('.card-count')),
    join: box(card.querySelector('.join')), dismiss: box(card.querySelector('.dismiss')),
    title: { ...box(title), lines: Math.round(title.getBoundingClientRect().height / lineHeight),
      scrollWidth: title.scrollWidth, clientWidth: title.clientWidth, text: title.textContent },
    rects: window.__rects,
    resting: restingBox,
  };
})()`;

const inside = (box, { width, height }) => box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height;
const centreOf = (box) => [(box.left + box.right) / 2, (box.top + box.bottom) / 2];
const contains = (rect, [x, y]) => x >= rect.x && x <= rect.x + rect.w && y >= rect.y && y <= rect.y + rect.h;

async function startSession(width, height) {
  const feeds = Object.fromEntries(CHARACTERS.map((c) => [c, []]));
  const routes = Object.fromEntries(CHARACTERS.map((c) => [`/${c}.ics`, (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/calendar; charset=utf-8' });
    res.end(feed(feeds[c]));
  }]));
  const server = await startFeedServer(routes);
  // The dismiss button is clicked, but a stray click on join opens nothing real.
  const home = freshHome();
  const run = await launch({
    displayOptions: { width, height, windowManager: true, compositor: true },
    env: { PATH: fakeOpener(home).path },
    settings: { settings: {
      calendars: CHARACTERS.map((c) => ({ id: c, name: c, icalUrl: server.url(`/${c}.ics`), character: c, enabled: true })),
      reminders: [10, 1], escalationEnabled: true, soundEnabled: false, speedFactor: 0.7,
    } },
  });
  await waitFor(() => server.requests.length >= CHARACTERS.length, { timeout: 30000, what: 'the first refresh' });
  const overlay = await run.program.page('overlay.html');
  await overlay.evaluate(recordFlights);
  await overlay.evaluate(RECORD_GROUP);
  let uid = 0;
  const flights = () => overlay.evaluate('window.__flights.slice()');
  return {
    run, overlay,
    /** Puts one call (and two later ones, the train's wagons) in the character's feed and refreshes. */
    async remind(character, title, startIn) {
      const before = (await flights()).length;
      uid += 1;
      const start = Date.now() + startIn;
      for (const c of CHARACTERS) feeds[c] = [];
      feeds[character] = [
        { uid: `on-screen-${uid}`, start, summary: title, description: 'https://meet.google.com/abc-defg-hij' },
        { uid: `on-screen-${uid}-a`, start: start + 3_600_000, summary: 'Review sprint' },
        { uid: `on-screen-${uid}-b`, start: start + 7_200_000, summary: '1:1 con Dorvin' },
      ];
      await overlay.evaluate(`window.__group = null; window.__host.emitTo('overlay', 'settings-changed', {}).then(() => true)`);
      await waitFor(async () => (await flights()).length > before, { timeout: 20000, what: `the ${character}'s flight to start` });
      return before;
    },
    async ended(before) {
      await waitFor(async () => {
        const list = await flights();
        return list.length >= before + 2 && list[before + 1] === false;
      }, { timeout: 40000, what: 'the flight to end' });
    },
    /** Ends a scene that an assertion left running, so that the next case can fly. */
    async finish(before) {
      const list = await flights();
      if (list.length >= before + 2) return;
      await overlay.evaluate(`(() => {
        const target = document.querySelector('#stage .dismiss') || document.querySelector('#stage > .clickable');
        if (target) target.click();
        return true;
      })()`);
      await this.ended(before).catch(() => {});
    },
    async stop() {
      await run.stop();
      await server.close();
      home.remove();
    },
  };
}

describe('cards and crossings stay on the screen whatever the title', { concurrency: true }, () => {
  for (const [width, height] of SIZES) {
    test(`${width} × ${height}`, { timeout: 900_000 }, async (t) => {
      const session = await startSession(width, height);
      t.after(() => session.stop());
      const viewport = { width, height };

      for (const character of CHARACTERS) {
        for (const [name, title] of Object.entries(TITLES)) {
          await t.test(`the ${character}'s final card, ${name} title`, async () => {
            // The snail crawls until the call starts: a call 12 s ahead gives its shortest journey.
            const before = await session.remind(character, title, character === 'snail' ? 12_000 : 30_000);
            try {
              await waitFor(async () => {
                const now = await session.overlay.evaluate(MEASURE_CARD);
                return now && now.card.right > now.card.left;
              }, { timeout: 30000, what: 'the card' });
              // The cat's card falls and bounces, the plane's drops in: measured once it rests,
              // with click rectangles reported after that.
              await waitUntilAtRest(session.overlay, CARD, { what: `the ${character}'s card` });
              await nextRectReport(session.overlay);
              const card = await session.overlay.evaluate(MEASURE_CARD);
              assert.deepEqual(card.viewport, viewport, 'the overlay covers the screen');
              if (name === '400 characters') {
                const path = session.run.display.screenshot(artifactPath(`on-screen-${width}x${height}-${character}-400.png`));
                t.diagnostic(`screenshot ${path}`);
              }
              assert.ok(card.title.text === title, `the title is shown: ${card.title.text.slice(0, 40)}`);
              for (const part of ['card', 'count', 'join', 'dismiss']) {
                assert.ok(inside(card[part], viewport), `the ${part} lies inside the screen: ${JSON.stringify(card[part])}`);
              }
              assert.ok(card.title.lines <= 4, `the title takes ${card.title.lines} lines`);
              assert.ok(card.title.scrollWidth <= card.title.clientWidth, 'no word runs past the card');

              // Where the card fits it stands where it always did; otherwise it moves up or left
              // just enough to keep the margin.
              const at = CARD_AT[character](width, height);
              const wantCentre = Math.min(at.centre, width - MARGIN - card.width / 2);
              const wantTop = Math.min(at.top, (at.above ?? height) - MARGIN - card.height);
              if (character === 'cat') {
                const [, x, y] = /translate\(([-\d.]+)px, ([-\d.]+)px\)/.exec(card.transform).map(Number);
                assert.ok(Math.abs(x + card.width / 2 - wantCentre) <= 1, `the cat's card is centred at ${x + card.width / 2}`);
                assert.ok(Math.abs(y - wantTop) <= 1, `the cat's card rests at ${y}, not ${wantTop}`);
              } else {
                assert.ok(Math.abs(card.left - wantCentre) <= 1, `the card is centred at ${card.left}, not ${wantCentre}`);
                assert.ok(Math.abs(card.top - wantTop) <= 1, `the card's top is ${card.top}, not ${wantTop}`);
              }
              if (card.resting) {
                assert.ok(card.resting.left >= 0 && card.resting.right <= width, `the ${character} rests on the screen: ${JSON.stringify(card.resting)}`);
                if (character === 'snail') assert.ok(card.card.bottom <= card.resting.top, 'the card leaves the snail and its chip free');
              }

              // The host lets clicks through everywhere but the reported rectangles: they hold the buttons.
              for (const button of ['join', 'dismiss']) {
                assert.ok(card.rects.some((r) => contains(r, centreOf(card[button]))), `a reported rectangle holds the ${button} button`);
              }
              const [x, y] = centreOf(card.dismiss);
              await session.run.display.click(x, y);
              await session.ended(before);
            } finally {
              await session.finish(before);
            }
          });
        }
      }

      for (const character of CROSSERS) {
        for (const [name, title] of Object.entries(TITLES)) {
          await t.test(`the ${character}'s crossing, ${name} title`, async () => {
            const before = await session.remind(character, title, 10 * 60_000 - 20_000);
            try {
              await session.ended(before);
            } finally {
              await session.finish(before);
            }
            const group = await session.overlay.evaluate('window.__group');
            assert.ok(group, 'the group was seen');
            assert.ok(group.right <= 0, `the group's right edge ends at ${group.right}, on the screen`);
            assert.equal(group.titleText, character === 'train' ? `🚉 ${title}` : title, 'the banner holds the whole title');
            // Only a title wider than its cap (half the screen at most) is cut.
            assert.ok(group.titleWidth <= width / 2 + 0.5, `the title is ${group.titleWidth} px wide`);
            if (name === 'short') assert.equal(group.cut, false, 'a short title is shown whole');
            if (name === '400 characters') assert.equal(group.cut, true, 'a 400-character title ends with "…"');
            assert.equal(group.together, true, 'the character, the title\'s start and the time text were on the screen together');
            const partEnd = CROSSING_END[character](2);
            const speed = (group.first.left - group.left) / ((group.time - group.first.time) / 1000);
            t.diagnostic(`${character}: group ${Math.round(group.width)} px wide, last seen at x ${Math.round(group.left)}`
              + ` (end position ${Math.round(Math.min(partEnd, -group.width - 40))}), ${Math.round(speed)} px/s`
              + ` over ${Math.round(group.time - group.first.time)} ms`);
            // Whatever the title, the group fits its usual end: the crossing keeps its usual speed.
            assert.ok(group.width + 40 <= -partEnd + 8, `the group is ${Math.round(group.width)} px wide, too wide for ${partEnd}`);
            if (group.width + 40 <= -partEnd) {
              // A narrow group ends where it always did, give or take one frame's step (and the plane's tilt).
              assert.ok(group.left >= partEnd - 8 && group.left <= partEnd + 40, `a narrow group ends near ${partEnd}, not ${group.left}`);
            }
          });
        }
      }
    });
  }
});

// The screen changes size while a final card is up (a resolution change, a laptop docked): the
// overlay follows the screen, its dim layer covers it all, and the card with its buttons stays
// inside it and takes a real click.
test('through a screen change every final card stays on the screen and clickable', { timeout: 600_000 }, async (t) => {
  const session = await startSession(1920, 1080);
  t.after(() => session.stop());
  const { run, overlay } = session;
  const overlayWindow = run.display.findWindows({ name: '^Orvandel Overlay$' })[0];
  const DIM = `(() => { const r = document.getElementById('dim').getBoundingClientRect();
    return { width: r.width, height: r.height, on: document.getElementById('dim').classList.contains('on') }; })()`;

  async function cardHolds(width, height, what) {
    // The screen's change reaches the program as a few notifications: wait for where they lead.
    const state = async () => {
      const g = run.display.geometry(overlayWindow);
      return { window: [g.x, g.y, g.width, g.height], page: await overlay.evaluate('[innerWidth, innerHeight]'),
        dim: await overlay.evaluate(DIM) };
    };
    const wanted = { window: [0, 0, width, height], page: [width, height], dim: { width, height, on: true } };
    let seen = null;
    await waitFor(async () => {
      seen = await state();
      return JSON.stringify(seen) === JSON.stringify(wanted);
    }, { what: `the overlay at ${width} × ${height} (${what})` }).catch(() => {});
    assert.deepEqual(seen, wanted, `the overlay window, its page and the dim layer cover the screen (${what})`);
    await sleep(500);
    assert.deepEqual(await state(), wanted, `and stay so (${what})`);
    // Let the card settle where it goes (the cat's may still be falling) and the rectangles follow.
    await waitUntilAtRest(overlay, CARD, { timeout: 20000, what: `the card (${what})` });
    await nextRectReport(overlay);
    const card = await overlay.evaluate(MEASURE_CARD);
    for (const part of ['card', 'count', 'join', 'dismiss']) {
      assert.ok(inside(card[part], { width, height }), `the ${part} lies inside ${width} × ${height} (${what}): ${JSON.stringify(card[part])}`);
    }
    for (const button of ['join', 'dismiss']) {
      assert.ok(card.rects.some((r) => contains(r, centreOf(card[button]))), `a reported rectangle holds the ${button} button (${what})`);
    }
    return card;
  }

  await t.test("the cat's card at rest stays put, under none of its junk, until the call has started", async () => {
    const before = await session.remind('cat', TITLES['150 characters'], 30_000);
    try {
      const atRest = await waitFor(async () => {
        await waitUntilAtRest(overlay, CARD, { what: "the cat's card" });
        const now = await overlay.evaluate(MEASURE_CARD);
        return now && now.card.top > 100 ? now : null;
      }, { timeout: 30000, interval: 500, what: "the cat's card at rest" });
      const later = await waitFor(async () => {
        const now = await overlay.evaluate(`(() => {
          const card = document.querySelector('#stage .abduct-card');
          const order = [...document.getElementById('stage').children];
          const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
          return { count: card.querySelector('.card-count').textContent, card: box(card),
            join: box(card.querySelector('.join')), dismiss: box(card.querySelector('.dismiss')),
            junk: order.filter((el) => el.classList.contains('junk')).map((el) => ({ ...box(el), behind: order.indexOf(el) < order.indexOf(card) })) };
        })()`);
        return now.count === 'IN CORSO!' && now.junk.length >= 2 ? now : null;
      }, { timeout: 45000, interval: 500, what: 'the call started and two objects knocked down' });
      for (const part of ['card', 'join', 'dismiss']) assert.deepEqual(later[part], atRest[part], `the ${part} has not moved`);
      const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      for (const item of later.junk) {
        assert.ok(item.behind || !overlaps(item, later.card), `an object lies over the card: ${JSON.stringify(item)}`);
      }
      // Aimed where the button stood when the card came to rest.
      await run.display.click(...centreOf(atRest.dismiss));
      await session.ended(before);
    } finally {
      await session.finish(before);
    }
  });

  for (const character of CHARACTERS) {
    await t.test(`the ${character}'s final card`, async () => {
      const before = await session.remind(character, TITLES['150 characters'], character === 'snail' ? 12_000 : 30_000);
      try {
        await waitFor(async () => {
          const now = await overlay.evaluate(MEASURE_CARD);
          return now && now.card.right > now.card.left;
        }, { timeout: 30000, what: 'the card' });
        await waitUntilAtRest(overlay, CARD, { what: `the ${character}'s card` });
        await setScreenSize(run.display.display, 1280, 720);
        await cardHolds(1280, 720, 'shrunk');
        await setScreenSize(run.display.display, 1920, 1080);
        const card = await cardHolds(1920, 1080, 'grown back');
        await run.display.click(...centreOf(card.dismiss));
        await session.ended(before);
      } finally {
        await setScreenSize(run.display.display, 1920, 1080).catch(() => {});
        await session.finish(before);
      }
    });
  }
});
