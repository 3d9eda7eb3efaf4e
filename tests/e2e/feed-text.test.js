// What a verification shows of a feed's text and links, through the real download and reader:
// a UTF-8 export under a server's default charset reads as UTF-8, a Latin-1 one as Latin-1; a
// Teams meeting by id gets its join link, a look-alike Zoom host none.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { launch, waitFor } from './harness.js';
import { startFeedServer, feed } from './support/feed-server.js';
import { click } from './support/page-input.js';

const LATIN1_DEFAULT = 'text/calendar; charset=ISO-8859-1';

test('verifying feeds: the title as written whatever the declared charset, and only real meeting links', { timeout: 90000 }, async () => {
  const start = Date.now() + 3 * 3_600_000;
  const one = (fields) => feed([{ uid: 'u', start, summary: 'Caffè però', ...fields }]);
  const rows = [
    ['UTF-8 served as ISO 8859-1', { body: Buffer.from(one(), 'utf8'), type: LATIN1_DEFAULT }, 'Caffè però', false],
    ['ISO 8859-1 served as such', { body: Buffer.from(one(), 'latin1'), type: LATIN1_DEFAULT }, 'Caffè però', false],
    ['a Teams meeting by id', one({ description: 'Entra: https://teams.microsoft.com/meet/2345678901234?p=AbCd12' }),
      'Caffè però', true],
    ['a look-alike Zoom host', one({ description: 'Entra: https://evilzoom.us/j/123456789' }), 'Caffè però', false],
  ];
  const server = await startFeedServer(Object.fromEntries(rows.map(([, route], i) => [`/f${i}.ics`, route])));
  const settings = {
    settings: {
      calendars: rows.map(([name], i) => ({ id: `c${i}`, name, icalUrl: server.url(`/f${i}.ics`), character: 'ufo', enabled: false })),
    },
  };
  const run = await launch({ settings });
  try {
    const main = await run.program.page('index.html');
    await waitFor(() => main.evaluate(`document.querySelectorAll('.cal-verify').length === ${rows.length}`), { timeout: 30000, what: 'the rows' });
    for (const [i, [what, , title, linked]] of rows.entries()) {
      const row = `#calendar-list .calendar-row:nth-child(${i + 1})`;
      await click(main, `${row} .cal-verify`);
      const line = await waitFor(() => main.evaluate(`(() => {
        const row = document.querySelector(${JSON.stringify(row)});
        const line = row.querySelector('.cal-result').textContent;
        return !row.querySelector('.cal-verify').disabled && line !== 'Verifica in corso…' ? line : null;
      })()`), { timeout: 30000, what: `the verification of ${what}` });
      assert.ok(line.startsWith(`✓ 1 eventi in 7 giorni. Primo: «${title}» `), `${what}: ${line}`);
      assert.equal(line.endsWith(' (link call ✓)'), linked, `${what}: ${line}`);
    }
  } finally {
    await run.stop();
    await server.close();
  }
});
