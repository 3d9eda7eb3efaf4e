// A small file system of its own (a tmpfs) mounted on a folder, for runs of the program on a
// full or read-only disk. Mounting needs root: elsewhere `smallDiskUnavailable()` says why and
// the test skips.

import { spawnSync } from 'node:child_process';
import { closeSync, mkdirSync, openSync, writeSync } from 'node:fs';
import { join } from 'node:path';

function run(command, args) {
  const r = spawnSync(command, args, { encoding: 'utf8', timeout: 15000 });
  return r.status === 0 ? null : (r.stderr || r.error?.message || `${command} failed`).trim();
}

/** Why no small disk can be mounted here, or null when it can. */
export function smallDiskUnavailable() {
  if (process.getuid?.() !== 0) return 'mounting a small disk needs root';
  return null;
}

/** Mounts a fresh tmpfs of `size` on `folder` (made if missing); throws when that fails. */
export function mountSmallDisk(folder, { size = '256k' } = {}) {
  mkdirSync(folder, { recursive: true });
  const failed = run('mount', ['-t', 'tmpfs', '-o', `size=${size},mode=0700`, 'tmpfs', folder]);
  if (failed) throw new Error(`a small disk could not be mounted on ${folder}: ${failed}`);
  let mounted = true;
  return {
    folder,
    /** Writes a filler file until no byte more fits. */
    fill() {
      const fd = openSync(join(folder, 'filler'), 'w');
      const block = Buffer.alloc(4096, 0x78);
      try {
        for (;;) writeSync(fd, block);
      } catch (e) {
        if (e.code !== 'ENOSPC') throw e;
        try {
          for (;;) writeSync(fd, block, 0, 1);
        } catch (inner) {
          if (inner.code !== 'ENOSPC') throw inner;
        }
      } finally {
        closeSync(fd);
      }
    },
    /** Makes the whole disk read-only. */
    makeReadOnly() {
      const failedRemount = run('mount', ['-o', 'remount,ro', folder]);
      if (failedRemount) throw new Error(`the small disk could not be made read-only: ${failedRemount}`);
    },
    unmount() {
      if (!mounted) return;
      mounted = false;
      run('umount', ['-l', folder]);
    },
  };
}
