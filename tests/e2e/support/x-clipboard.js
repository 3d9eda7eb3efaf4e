// Puts a text on the X clipboard, as a copy in another program would, so that a test can paste
// it with Ctrl+V. The owner is a small Tk program; null when Tk is not installed.

import { spawn, spawnSync } from 'node:child_process';

import { waitFor } from '../harness.js';

const OWNER = `
import sys, tkinter
root = tkinter.Tk()
root.withdraw()
root.clipboard_clear()
root.clipboard_append(sys.stdin.readline().rstrip("\\n"))
root.update()
print("ready", flush=True)
root.mainloop()
`;

export async function holdClipboard(display, text) {
  if (spawnSync('python3', ['-c', 'import tkinter'], { stdio: 'ignore' }).status !== 0) return null;
  const child = spawn('python3', ['-c', OWNER], { env: display.env, stdio: ['pipe', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stdin.end(`${text}\n`);
  await waitFor(() => out.includes('ready'), { what: 'the clipboard owner' });
  return { stop: () => child.kill('SIGTERM') };
}
