// Everything the program's pages write to their consoles, read through the engine's debugging
// port: console calls, uncaught exceptions and the engine's own log entries. Each page gets a
// client of its own, with the listeners in place before the domains are enabled, so that what
// a page logged before the test attached is replayed too.

import { createRequire } from 'node:module';
import { join } from 'node:path';

import { repoRoot } from '../harness.js';

const CDP = createRequire(join(repoRoot, 'web/package.json'))('chrome-remote-interface');

function describe(remote) {
  if (!remote) return '';
  if ('value' in remote) return typeof remote.value === 'string' ? remote.value : JSON.stringify(remote.value);
  return remote.description ?? remote.unserializableValue ?? remote.type;
}

/** Starts collecting the consoles of every page of `program`; lines() gives "page: text" lines. */
export async function collectConsoles(program) {
  const lines = [];
  const clients = [];
  const targets = (await program.targets()).filter((t) => t.type === 'page');
  for (const target of targets) {
    const page = target.url.split('/').pop();
    const client = await CDP({ host: '127.0.0.1', port: program.port, target });
    client.Runtime.consoleAPICalled(({ type, args }) => {
      lines.push(`${page}: console.${type}: ${args.map(describe).join(' ')}`);
    });
    client.Runtime.exceptionThrown(({ exceptionDetails: d }) => {
      lines.push(`${page}: exception: ${d.text} ${describe(d.exception)} ${d.url ?? ''}`);
    });
    client.Log.entryAdded(({ entry }) => {
      lines.push(`${page}: log.${entry.level}: ${entry.text} ${entry.url ?? ''}`);
    });
    await client.Runtime.enable();
    await client.Log.enable();
    clients.push(client);
  }
  return {
    pages: targets.map((t) => t.url),
    lines: () => [...lines],
    async close() {
      for (const c of clients) await c.close().catch(() => {});
    },
  };
}
