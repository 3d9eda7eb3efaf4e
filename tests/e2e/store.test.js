// The store file through the real program: what a person left in its folder and a file that
// cannot be read survive a start and "Esci"; a save keeps the unreadable file beside the new one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { startDisplay, freshHome, startProgram, waitFor } from './harness.js';
import { chooseTrayItem } from './support/tray-menu.js';

const SECRET = 'https://calendar.example/private-e2e-0123456789/basic.ics';
const calendar = (name) => ({ id: 'c1', name, icalUrl: SECRET, character: 'ufo', enabled: false });
const asText = (settings) => JSON.stringify({ settings }, null, 2);

const damaged = [
  ['a Latin-1 byte in a calendar name', Buffer.concat([
    Buffer.from('{"settings":{"calendars":[{"id":"c1","name":"Caff'), Buffer.from([0xe8]),
    Buffer.from(`","icalUrl":"${SECRET}","character":"ufo","enabled":true}]}}`)])],
  ['a missing bracket after a hand edit', Buffer.from(asText({ calendars: [calendar('Lavoro')] }).replace(/\]\s*}\s*}$/, '}}'))],
  ['a key holding 200,000 nested arrays', Buffer.from(`{"settings":{"calendars":[${JSON.stringify(calendar('Lavoro'))}]},`
    + `"k":${'['.repeat(200000)}${']'.repeat(200000)}}`)],
];

async function withProgram(settings, body, prepare = () => {}) {
  const display = await startDisplay({ windowManager: true, tray: true });
  const home = freshHome({ settings });
  let program;
  try {
    prepare(home);
    program = await startProgram({ display, home });
    const main = await program.page('index.html');
    await waitFor(() => main.evaluate(`__host.call('store', 'get_store', { path: 'settings.json' })`),
      { what: 'the settings page to open the store' });
    await body({ display, home, program }, main);
  } finally {
    await program?.stop();
    await display.stop();
    home.remove();
  }
}

async function quit(run) {
  await chooseTrayItem(run.display, 'quit');
  const { code, signal } = await run.program.exited(10000);
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, run.program.stderr.slice(-2000));
}

const filesIn = (home) => readdirSync(home.storeDir).sort();

for (const [what, bytes] of damaged) {
  test(`a store file with ${what} survives "Esci" byte for byte`, async () => {
    await withProgram(bytes, async (run) => {
      await quit(run);
      assert.deepEqual(readFileSync(run.home.settingsFile), bytes);
      assert.deepEqual(filesIn(run.home), ['settings.json']);
      assert.doesNotMatch(run.program.stderr, /private-e2e/);
    });
  });
}

test('a save over a store file that cannot be read first keeps it beside the new one, and says so once', async () => {
  const [, bytes] = damaged[0];
  await withProgram(bytes, async (run, main) => {
    await main.evaluate(`(async () => {
      document.getElementById('save').click();
      while (!document.getElementById('save-result').textContent) await new Promise((r) => setTimeout(r, 50));
    })()`);
    const kept = filesIn(run.home).filter((f) => f !== 'settings.json');
    assert.equal(kept.length, 1, `one copy kept: ${kept}`);
    assert.match(kept[0], /^settings\.json\.unreadable-\d{8}-\d{6}$/);
    assert.deepEqual(readFileSync(join(run.home.storeDir, kept[0])), bytes);
    assert.deepEqual(JSON.parse(run.home.readSettings()).settings.calendars, []);
    await quit(run);
    const lines = run.program.stderr.split('\n').filter((l) => l.includes('settings.json'));
    assert.deepEqual(lines, [`key-value store: settings.json could not be read; it was kept as ${kept[0]} before saving`]);
    assert.doesNotMatch(run.program.stderr, /private-e2e/);
    assert.deepEqual(filesIn(run.home), ['settings.json', kept[0]].sort());
  });
});

test('copies a person made beside the store file survive a start and "Esci"', async () => {
  const copies = ['settings.json.backup', 'settings.json.2024ok', 'settings.json.Ab12Cd'];
  const text = asText({ calendars: [calendar('Copia di prima')] });
  await withProgram({ settings: { calendars: [calendar('Lavoro')] } }, async (run) => {
    await quit(run);
    assert.deepEqual(filesIn(run.home), [...copies, 'settings.json'].sort());
    for (const name of copies) assert.equal(readFileSync(join(run.home.storeDir, name), 'utf8'), text, name);
  }, (home) => {
    for (const name of copies) writeFileSync(join(home.storeDir, name), text);
  });
});

test('page arguments nested past the bound are refused and the program runs on', async () => {
  const arrays = (depth) => '['.repeat(depth) + ']'.repeat(depth);
  // Depth of the value; its arguments object adds one level.
  const cases = [['atBound', 127, true], ['pastBound', 128, false], ['far', 200000, false]];
  await withProgram({ settings: { calendars: [calendar('Lavoro')] } }, async (run, main) => {
    // The page's own client cannot even serialise 200,000 levels, so the arguments go out as
    // text on a channel of the test's own.
    await main.evaluate(`new Promise((resolve) => {
      new QWebChannel(qt.webChannelTransport, (channel) => {
        const host = channel.objects.orvandelHost;
        const waiting = new Map();
        host.reply.connect((id, ok, text) => waiting.get(id)?.({ ok, text }));
        window.__raw = (id, args) => new Promise((r) => { waiting.set(id, r); host.request(id, 'call', 'store', 'set', args); });
        resolve();
      });
    })`);
    for (const [key, depth, accepted] of cases) {
      const args = `{"path":"settings.json","key":"${key}","value":${arrays(depth)}}`;
      const answer = await main.evaluate(`__raw(${900000 + depth}, ${JSON.stringify(args)})`);
      assert.deepEqual(answer, accepted ? { ok: true, text: 'null' }
        : { ok: false, text: 'arguments nest deeper than 128 levels' }, key);
    }
    assert.equal(run.program.child.exitCode, null);
    await quit(run);
    const stored = JSON.parse(run.home.readSettings());
    assert.deepEqual(Object.keys(stored).sort(), ['atBound', 'settings']);
    assert.deepEqual(stored.atBound, JSON.parse(arrays(127)));
  });
});
