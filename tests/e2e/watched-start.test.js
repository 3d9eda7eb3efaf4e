// The harness's start of a helper process: one that ends or hangs before it is up is started
// again, a bounded number of times, and one that never comes up fails with what each try saw.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { endChild, startWatched } from './support/watched-start.js';

/**
 * A helper whose n-th start does what `plan[n - 1]` says: 'die' (ends at once, saying so),
 * 'hang' (runs, never up) or 'up' (runs and makes its sign of life, a file).
 */
function plannedHelper(t, plan) {
  const dir = mkdtempSync(join(tmpdir(), 'orvandel-watched-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const script = join(dir, 'helper.sh');
  writeFileSync(script, `n=$(cat "${dir}/starts" 2>/dev/null || echo 0); n=$((n+1)); echo $n > "${dir}/starts"
case $(sed -n "\${n}p" "${dir}/plan") in
  die) echo "cannot open display" >&2; exit 3;;
  hang) exec sleep 600;;
  up) touch "${dir}/up.$n"; exec sleep 600;;
esac
`);
  writeFileSync(join(dir, 'plan'), `${plan.join('\n')}\n`);
  return {
    start: (options = {}) => startWatched({ name: 'helper', command: 'sh', args: [script], what: 'the helper',
      timeout: 1500, attempts: 3, interval: 50,
      ready: () => [1, 2, 3].find((n) => existsSync(join(dir, `up.${n}`))) ?? null, ...options }),
    starts: () => Number(readFileSync(join(dir, 'starts'), 'utf8')),
  };
}

const cases = [
  { name: 'up at once', plan: ['up'], attempt: 1 },
  { name: 'ended at its start, then up', plan: ['die', 'up'], attempt: 2 },
  { name: 'hung, then ended, then up', plan: ['hang', 'die', 'up'], attempt: 3 },
];
for (const { name, plan, attempt } of cases) {
  test(`a helper ${name} is up at start ${attempt}`, async (t) => {
    const helper = plannedHelper(t, plan);
    const child = await helper.start();
    t.after(() => endChild(child));
    assert.equal(child.ready, attempt, 'the sign of life came from this start');
    assert.equal(helper.starts(), attempt);
    assert.equal(child.exitCode, null, 'the helper that came up runs on');
  });
}

test('a helper that never comes up fails after three starts, with what each one did', async (t) => {
  const helper = plannedHelper(t, ['die', 'hang', 'die', 'up']);
  await assert.rejects(helper.start(), (e) => {
    assert.match(e.message, /^timed out waiting for the helper: /);
    assert.match(e.message, /helper ended \(code 3\) before it was up, it said: cannot open display; helper was not up after 1500 ms \(still running\); helper ended \(code 3\)/);
    return true;
  });
  assert.equal(helper.starts(), 3, 'no fourth start');
});

test('a check that never answers counts as not up', async (t) => {
  const helper = plannedHelper(t, ['up', 'up', 'up']);
  const started = Date.now();
  await assert.rejects(helper.start({ ready: () => new Promise(() => {}), attempts: 2, timeout: 500 }),
    /helper was not up after 500 ms \(still running\); helper was not up after 500 ms/);
  assert.ok(Date.now() - started < 10000, 'it gave up in time');
});

test('a command that cannot be started fails at once', async () => {
  await assert.rejects(startWatched({ name: 'missing', command: '/nonexistent/helper', ready: () => true }),
    /missing could not be started: spawn \/nonexistent\/helper ENOENT/);
});
