// The store file through the real program: what a person left in its folder and a file that
// cannot be read survive a start and "Esci"; a save keeps the unreadable file beside the new one;
// a save that cannot be written says so on the page and leaves the file as it was; a link is
// written through; the start-at-logon box shows what could really be registered.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, readlinkSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { startDisplay, freshHome, startProgram, waitFor, sleep } from './harness.js';
import { chooseTrayItem } from './support/tray-menu.js';
import { mountSmallDisk, smallDiskUnavailable } from './support/small-disk.js';
import { SAVED } from './support/settings-window.js';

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

const SAVE_FAILED = '⚠️ Salvataggio non riuscito: le modifiche non sono state scritte su disco.';
const noSmallDisk = smallDiskUnavailable();

/** `prepare(home)` runs before the program starts, `cleanup(home)` after it ended. */
async function withProgram(settings, body, prepare = () => {}, cleanup = () => {}) {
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
    cleanup(home);
    home.remove();
  }
}

async function quit(run) {
  await chooseTrayItem(run.display, 'quit');
  const { code, signal } = await run.program.exited(10000);
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, run.program.stderr.slice(-2000));
}

const filesIn = (home) => readdirSync(home.storeDir).sort();

/** Presses "Salva" and resolves with what the save line says once the save has run. */
function pressSave(main) {
  return main.evaluate(`(async () => {
    const button = document.getElementById('save');
    button.click();
    while (button.getAttribute('aria-busy') === 'true') await new Promise((r) => setTimeout(r, 50));
    return document.getElementById('save-result').textContent;
  })()`);
}

/**
 * Types each name into the first row's name field, pressing "Salva" at once after each, once the
 * page's start has filled the form (the row, then the start-at-logon box). From then on every
 * text the save line shows is kept in window.__saveLines, so that a confirmation that goes away
 * after a while is not missed by a busy machine's late look.
 */
async function editAndSaveEach(main, names) {
  await waitFor(() => main.evaluate(`document.querySelectorAll('#calendar-list .calendar-row .cal-name').length === 1`),
    { timeout: 30000, what: 'the calendar on the page' });
  await main.evaluate(`(() => {
    const line = document.getElementById('save-result');
    window.__saveLines = [];
    new MutationObserver(() => { if (line.textContent) window.__saveLines.push(line.textContent); })
      .observe(line, { childList: true, characterData: true, subtree: true });
    return true;
  })()`);
  return main.evaluate(`(() => {
    const field = document.querySelector('#calendar-list .cal-name');
    for (const name of ${JSON.stringify(names)}) {
      field.value = name;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      document.getElementById('save').click();
    }
  })()`);
}

const saveLine = (main) => main.evaluate(`document.getElementById('save').getAttribute('aria-busy') === 'true'
  ? 'busy' : document.getElementById('save-result').textContent`);

/** What the save line has said since editAndSaveEach began, once no save runs any longer. */
const saveLinesWhenDone = (main) => waitFor(() => main.evaluate(`document.getElementById('save').getAttribute('aria-busy') === 'true'
  ? null : window.__saveLines`), { timeout: 30000, what: 'the saves to end' });

const storeLines = (stderr) => stderr.split('\n').filter((l) => l.includes('settings.json'));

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

for (const [when, save] of [['after a failed "Salva"', true], ['with nothing changed', false]]) {
  test(`on a full disk "Esci" ${when} leaves the store file byte for byte`, { skip: noSmallDisk ?? false }, async () => {
    const bytes = Buffer.from(asText({ calendars: [calendar('Lavoro')] }));
    let disk;
    await withProgram(undefined, async (run, main) => {
      if (save) {
        assert.equal(await pressSave(main), SAVE_FAILED);
        assert.deepEqual(readFileSync(run.home.settingsFile), bytes);
      }
      const before = run.program.stderr.length;
      await quit(run);
      assert.deepEqual(readFileSync(run.home.settingsFile), bytes);
      assert.deepEqual(filesIn(run.home), ['filler', 'settings.json']);
      // The exit tried again what the page had set, and said once that it could not.
      assert.deepEqual(storeLines(run.program.stderr.slice(before)),
        save ? ['key-value store: store file settings.json could not be written'] : []);
      assert.doesNotMatch(run.program.stderr, /private-e2e/);
    }, (home) => {
      disk = mountSmallDisk(home.storeDir);
      writeFileSync(home.settingsFile, bytes);
      disk.fill();
    }, () => disk?.unmount());
  });
}

const unwritable = [
  ['a read-only store folder', noSmallDisk, (home, bytes) => {
    const disk = mountSmallDisk(home.storeDir);
    writeFileSync(home.settingsFile, bytes);
    disk.makeReadOnly();
    return () => disk.unmount();
  }],
  ['a folder named settings.json', null, (home) => {
    mkdirSync(home.settingsFile, { recursive: true });
    return () => {};
  }],
];

for (const [what, unavailable, make] of unwritable) {
  test(`with ${what} "Salva" shows on its line that the save failed, naming no address`, { skip: unavailable ?? false },
    async () => {
      const bytes = Buffer.from(asText({ calendars: [calendar('Lavoro')] }));
      let undo;
      await withProgram(undefined, async (run, main) => {
        const line = await pressSave(main);
        assert.equal(line, SAVE_FAILED);
        assert.doesNotMatch(line, /private-e2e|calendar\.example/);
        await quit(run);
        if (lstatSync(run.home.settingsFile).isDirectory()) assert.deepEqual(readdirSync(run.home.settingsFile), []);
        else assert.deepEqual(readFileSync(run.home.settingsFile), bytes);
        assert.doesNotMatch(run.program.stderr, /private-e2e/);
      }, (home) => { undo = make(home, bytes); }, () => undo?.());
    });
}

test('a save that reaches the store says "Salvato ✓" on its line', async () => {
  await withProgram({ settings: { calendars: [calendar('Lavoro')] } }, async (run, main) => {
    assert.equal(await pressSave(main), SAVED);
    assert.deepEqual(JSON.parse(run.home.readSettings()).settings.calendars, [calendar('Lavoro')]);
  });
});

test('twenty edits, each saved at once: "Salvato ✓" comes once settings.json holds the last, and "Esci" keeps it', async () => {
  await withProgram({ settings: { calendars: [calendar('Lavoro')] } }, async (run, main) => {
    const names = Array.from({ length: 20 }, (_, i) => `burst-${i + 1}`);
    await editAndSaveEach(main, names);
    assert.deepEqual(await saveLinesWhenDone(main), [SAVED], 'the burst confirmed once, by its last save');
    assert.equal(JSON.parse(run.home.readSettings()).settings.calendars[0].name, 'burst-20');
    await quit(run);
    assert.equal(JSON.parse(run.home.readSettings()).settings.calendars[0].name, 'burst-20');
  });
});

test('a calendar name with a lone surrogate saves, the lone half as U+FFFD', async () => {
  await withProgram({ settings: { calendars: [calendar('Lavoro')] } }, async (run, main) => {
    await editAndSaveEach(main, ['Caff\ud83d è']);
    assert.deepEqual(await saveLinesWhenDone(main), [SAVED]);
    assert.equal(JSON.parse(run.home.readSettings()).settings.calendars[0].name, 'Caff\ufffd è');
    assert.equal(await pressSave(main), SAVED, 'and the next save goes through too');
  });
});

const handWritten = [
  ['two "settings" blocks', `{"settings": {"calendars": []},\n "settings": ${JSON.stringify({ calendars: [calendar('Lavoro')] })}}`],
  ['a number past what a 64-bit float holds', '{"settings":{"calendars":[]},"big":123456789012345678901234567890}'],
  ['its own spacing', '{ "settings" : { "calendars" : [ ], "reminders" : [ 5 ] } }\n'],
];

for (const [what, text] of handWritten) {
  test(`"Esci" leaves a store file with ${what} byte for byte`, async () => {
    await withProgram(text, async (run) => {
      await quit(run);
      assert.equal(readFileSync(run.home.settingsFile, 'utf8'), text);
      assert.deepEqual(filesIn(run.home), ['settings.json']);
    });
  });
}

test('a hand edit of the store file made while the program runs survives "Esci"', async () => {
  await withProgram({ settings: { calendars: [calendar('Lavoro')] } }, async (run) => {
    const edited = asText({ calendars: [calendar('Lavoro, cambiato a mano')] });
    writeFileSync(run.home.settingsFile, edited);
    await quit(run);
    assert.equal(run.home.readSettings(), edited);
  });
});

test('a store file that is a link: "Salva" and "Esci" write the file it leads to, and the link stays', async () => {
  const link = '../../synced/orvandel.json';
  let target;
  await withProgram(undefined, async (run, main) => {
    assert.equal(await pressSave(main), SAVED);
    assert.ok(lstatSync(run.home.settingsFile).isSymbolicLink(), 'still a link after "Salva"');
    assert.equal(readlinkSync(run.home.settingsFile), link);
    const saved = JSON.parse(readFileSync(target, 'utf8'));
    assert.deepEqual(saved.settings, {
      calendars: [calendar('Lavoro')], reminders: [10, 5, 1], soundEnabled: true, escalationEnabled: true, speedFactor: 1,
    });

    await main.evaluate(`__host.call('store', 'set', { path: 'settings.json', key: 'e2eUnsaved', value: 1 })`);
    await quit(run);
    assert.ok(lstatSync(run.home.settingsFile).isSymbolicLink(), 'still a link after "Esci"');
    assert.equal(readlinkSync(run.home.settingsFile), link);
    assert.equal(JSON.parse(readFileSync(target, 'utf8')).e2eUnsaved, 1);
    assert.deepEqual(filesIn(run.home), ['settings.json']);
    assert.deepEqual(readdirSync(join(run.home.home, 'synced')), ['orvandel.json']);
  }, (home) => {
    mkdirSync(join(home.home, 'synced'));
    target = join(home.home, 'synced', 'orvandel.json');
    writeFileSync(target, asText({ calendars: [calendar('Lavoro')], legacy: 1 }));
    mkdirSync(home.storeDir, { recursive: true });
    symlinkSync(link, home.settingsFile);
  });
});

for (const [when, setValue] of [['with nothing set', false], ['with a value set', true]]) {
  test(`a store file that is a link leading nowhere survives "Esci" ${when}`, async () => {
    let nowhere;
    await withProgram(undefined, async (run, main) => {
      if (setValue) await main.evaluate(`__host.call('store', 'set', { path: 'settings.json', key: 'e2e', value: 1 })`);
      await quit(run);
      assert.ok(lstatSync(run.home.settingsFile).isSymbolicLink());
      assert.equal(readlinkSync(run.home.settingsFile), nowhere);
      assert.equal(existsSync(nowhere), false);
      assert.deepEqual(filesIn(run.home), ['settings.json']);
    }, (home) => {
      nowhere = join(home.home, 'unmounted', 'orvandel.json');
      mkdirSync(home.storeDir, { recursive: true });
      symlinkSync(nowhere, home.settingsFile);
    });
  });
}

test('in a read-only start-at-logon folder a ticked box falls back to unticked after "Salva"', { skip: noSmallDisk ?? false },
  async () => {
    let disk;
    await withProgram({ settings: { calendars: [calendar('Lavoro')] } }, async (run, main) => {
      // Once the page's start has filled the form (the box from the registration last of all).
      await waitFor(() => main.evaluate(`document.querySelectorAll('.calendar-row').length === 1`),
        { what: 'the calendar on the page' });
      await sleep(1000);
      await main.evaluate(`document.getElementById('autostart').checked = true`);
      assert.equal(await pressSave(main), SAVED);
      assert.match(run.program.stderr, /Configurazione autostart fallita/, 'the registration was asked for');
      assert.equal(await main.evaluate(`document.getElementById('autostart').checked`), false);
      assert.equal(await main.evaluate(`__host.call('autostart', 'is_enabled')`), false);
      assert.deepEqual(readdirSync(join(run.home.configHome, 'autostart')), []);
    }, (home) => {
      disk = mountSmallDisk(join(home.configHome, 'autostart'));
      disk.makeReadOnly();
    }, () => disk?.unmount());
  });
