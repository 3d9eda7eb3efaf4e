// Starts that the desktop or a stray file could refuse: no display at all, and a lock beside the
// store's folder that no running copy holds or that is no lock file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, readlinkSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { hostname } from 'node:os';
import { join } from 'node:path';

import { startDisplay, freshHome, startProgram, sleep, waitFor } from './harness.js';
import { oneCalendar } from './support/settings-window.js';

const NO_LOCK = /^single instance: no lock can be made beside the settings; starting without it$/m;

for (const [what, env] of [
  ['no display variable at all', { DISPLAY: null, WAYLAND_DISPLAY: null }],
  ['a display that nobody serves', { DISPLAY: ':9876', WAYLAND_DISPLAY: 'wayland-none' }],
]) {
  test(`with ${what} the start ends with code 101 and one line, writing nothing`, async () => {
    const display = await startDisplay({ tray: false }); // only for the harness's variables
    const home = freshHome({ settings: oneCalendar });
    let program;
    try {
      program = await startProgram({ display, home, env, waitForPages: [] });
      const { code, signal } = await program.exited(20000);
      assert.deepEqual({ code, signal }, { code: 101, signal: null }, program.stderr);
      const lines = program.stderr.split('\n').filter(Boolean);
      assert.equal(lines.length, 1, program.stderr);
      assert.match(lines[0], /the display could not be opened/);
      assert.deepEqual(readdirSync(home.dataHome), ['app.orvandel.desktop'], 'no lock or address written');
      assert.deepEqual(readdirSync(home.storeDir), ['settings.json']);
      assert.deepEqual(JSON.parse(readFileSync(home.settingsFile, 'utf8')), oneCalendar, 'the store as it was');
      assert.deepEqual(display.findWindows({ name: 'Orvandel' }), [], 'no window');
    } finally {
      await program?.stop();
      await display.stop();
      home.remove();
    }
  });
}

// What may stand where the lock goes. `taken`: the program takes it over as its own lock;
// otherwise it starts without one and says so.
const locks = [
  ['an empty lock file (a power loss right after a start)', (lock) => writeFileSync(lock, ''), { taken: true }],
  ['a lock file of garbage', (lock) => writeFileSync(lock, Buffer.from([0x7f, 0x45, 0x4c, 0x46, 0, 1, 2, 0xff, 10])),
    { taken: true }],
  ['a lock naming a process that runs another program', (lock, holder) => writeFileSync(lock,
    `${holder.pid}\norvandel\n${hostname()}\n`), { taken: true }],
  ['a directory', (lock) => mkdirSync(lock), { taken: false, kind: 'directory' }],
  ['a link that leads nowhere', (lock, _holder, home) => symlinkSync(join(home.home, 'written-through'), lock),
    { taken: false, kind: 'link' }],
];

for (const [what, arrange, { taken, kind }] of locks) {
  test(`with ${what} beside the store the program starts`, async () => {
    const display = await startDisplay({ windowManager: true });
    const home = freshHome({ settings: oneCalendar });
    const lock = `${home.storeDir}.lock`;
    const holder = spawn('sleep', ['60'], { stdio: 'ignore' });
    arrange(lock, holder, home);
    let program;
    try {
      program = await startProgram({ display, home });
      // The overlay's window comes with the program's start, which a busy machine can draw out.
      await waitFor(() => program.child.exitCode !== null || display.findWindows({ name: '^Orvandel Overlay$' }).length > 0,
        { timeout: 30000, what: 'the overlay window' });
      await sleep(1000);
      assert.equal(program.child.exitCode, null, program.stderr);
      assert.equal(display.findWindows({ name: '^Orvandel Overlay$' }).length, 1, 'the overlay is there');
      if (taken) {
        assert.doesNotMatch(program.stderr, /lock|another copy/, 'nothing said about the lock');
        assert.ok(lstatSync(lock).isFile());
        assert.equal(readFileSync(lock, 'utf8').split('\n')[0], String(program.child.pid), 'the lock is now its own');
      } else {
        assert.equal(program.stderr.split('\n').filter((l) => NO_LOCK.test(l)).length, 1, program.stderr);
        assert.doesNotMatch(program.stderr, /another copy/);
        if (kind === 'directory') assert.ok(lstatSync(lock).isDirectory(), 'the directory stays');
        if (kind === 'link') {
          assert.ok(lstatSync(lock).isSymbolicLink(), 'the link stays');
          assert.equal(readlinkSync(lock), join(home.home, 'written-through'));
          assert.ok(!existsSync(join(home.home, 'written-through')), 'nothing written through the link');
        }
      }
      // A second launch still finds this copy and hands over to it.
      const later = await startProgram({ display, home, waitForPages: [] });
      const { code } = await later.exited(30000);
      assert.equal(code, 0, later.stderr);
      assert.equal(program.child.exitCode, null);
    } finally {
      holder.kill('SIGTERM');
      await program?.stop();
      await display.stop();
      home.remove();
    }
  });
}
