// A process of another program, optionally of another user id, listening on a local socket:
// an abstract-namespace name (what a neighbour on the machine can do with a name it can guess)
// or a socket file at an absolute path. It prints what it receives.

import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';

import { waitFor } from '../harness.js';

/** The name the single-copy mark once had: identifier, "-", 16 hex digits of sha256(identifier|user). */
export function oldAbstractName(identifier, user) {
  return `${identifier}-${createHash('sha256').update(`${identifier}|${user}`).digest('hex').slice(0, 16)}`;
}

// Python binds an abstract name with its exact length, as the toolkit does (node pads it).
const listenerSource = `
import socket, sys, threading
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
name = sys.argv[1]
server.bind(name if name.startswith('/') else '\\0' + name)
server.listen(16)
print('listening', flush=True)
def serve(conn):
    while True:
        data = conn.recv(65536)
        if not data:
            return
        print('message', data.decode('utf-8', 'replace').strip(), flush=True)
while True:
    conn, _ = server.accept()
    print('connection', flush=True)
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
`;

/** Starts the listener on `name` (abstract, or a path when it starts with "/") as `uid`
 * (default: this process's); resolves once it listens. */
export async function startForeignListener(name, { uid } = {}) {
  const options = { cwd: '/', stdio: ['ignore', 'pipe', 'pipe'] };
  if (uid !== undefined) Object.assign(options, { uid, gid: uid });
  const child = spawn('/usr/bin/python3', ['-c', listenerSource, name], options);
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const exited = new Promise((r) => child.on('exit', r));
  await waitFor(() => {
    if (child.exitCode !== null) throw new Error(`listener ended: ${output}`);
    return output.includes('listening');
  }, { what: 'the foreign listener' });
  return {
    get connections() { return output.split('\n').filter((l) => l === 'connection').length; },
    get output() { return output; },
    get messages() {
      return output.split('\n').filter((l) => l.startsWith('message ')).map((l) => JSON.parse(l.slice(8)));
    },
    async stop() {
      child.kill('SIGTERM');
      await exited;
    },
  };
}
