// One connection to a local X display over its socket, speaking the core protocol directly (no
// X client tools): requests go out in order and their replies come back in order.
//
//   const x = await connectX(':5');
//   const owner = await x.selectionOwner('WM_S0');   // 0: nobody owns it
//   x.close();
import net from 'node:net';

export const pad4 = (n) => (4 - (n % 4)) % 4;

/** Little-endian 32-bit words, the body of most requests. */
export const words = (...values) => {
  const b = Buffer.alloc(4 * values.length);
  values.forEach((v, i) => b.writeUInt32LE(v >>> 0, 4 * i));
  return b;
};

/** Connects to `display` (":N"); rejects when no server answers there. */
export async function connectX(display) {
  const number = /^:(\d+)/.exec(display)?.[1];
  if (number === undefined) throw new Error(`not a local display: ${display}`);
  const socket = net.connect(`/tmp/.X11-unix/X${number}`);
  let buffer = Buffer.alloc(0);
  let waiting = null;
  const take = () => {
    if (!waiting || buffer.length < waiting.size(buffer)) return;
    const size = waiting.size(buffer);
    const chunk = buffer.subarray(0, size);
    buffer = buffer.subarray(size);
    const { resolve } = waiting;
    waiting = null;
    resolve(chunk);
  };
  socket.on('data', (data) => { buffer = Buffer.concat([buffer, data]); take(); });
  const failed = new Promise((_, reject) => {
    socket.on('error', reject);
    socket.on('close', () => reject(new Error(`the X server at ${display} closed the connection`)));
  });
  failed.catch(() => {});
  const read = (size) => Promise.race([failed, new Promise((resolve) => { waiting = { size, resolve }; take(); })]);
  await new Promise((resolve, reject) => { socket.once('connect', resolve); socket.once('error', reject); });

  const setup = Buffer.alloc(12);
  setup.write('l', 0);
  setup.writeUInt16LE(11, 2);
  socket.write(setup);
  const hello = await read((b) => (b.length < 8 ? Infinity : 8 + 4 * b.readUInt16LE(6)));
  if (hello[0] !== 1) {
    socket.destroy();
    throw new Error('the X server refused the connection');
  }
  const vendorLength = hello.readUInt16LE(24);
  const formats = hello[29];
  const root = hello.readUInt32LE(40 + vendorLength + pad4(vendorLength) + 8 * formats);

  // A reply, or an error, which is 32 bytes and starts with 0.
  const reply = async () => {
    const answer = await read((b) => (b.length < 8 ? Infinity : b[0] === 0 ? 32 : 32 + 4 * b.readUInt32LE(4)));
    if (answer[0] === 0) throw new Error(`X error ${answer[1]} on request ${answer[10]}.${answer.readUInt16LE(8)}`);
    return answer;
  };
  const send = (major, minor, body) => {
    const request = Buffer.alloc(4 + body.length + pad4(body.length));
    request[0] = major;
    request[1] = minor;
    request.writeUInt16LE(request.length / 4, 2);
    body.copy(request, 4);
    socket.write(request);
  };
  const atoms = new Map();
  const connection = {
    root,
    send,
    reply,
    close: () => socket.destroy(),
    /** The atom named `name`, made if the server has none yet. */
    async atom(name) {
      if (atoms.has(name)) return atoms.get(name);
      const text = Buffer.from(name);
      const body = Buffer.alloc(4 + text.length);
      body.writeUInt16LE(text.length, 0);
      text.copy(body, 4);
      send(16, 0, body); // InternAtom
      const atom = (await reply()).readUInt32LE(8);
      atoms.set(name, atom);
      return atom;
    },
    /** The window that owns the selection `name`, 0 for none. */
    async selectionOwner(name) {
      send(23, 0, words(await connection.atom(name))); // GetSelectionOwner
      return (await reply()).readUInt32LE(8);
    },
    /** The first 32-bit value of a window's property `name`, or null when the window has none. */
    async cardinalProperty(window, name) {
      send(20, 0, words(window, await connection.atom(name), 0, 0, 1)); // GetProperty, any type
      const answer = await reply();
      const format = answer[1];
      const length = answer.readUInt32LE(16);
      return format === 32 && length >= 1 ? answer.readUInt32LE(32) : null;
    },
    /** Whether `window` exists on the server. */
    async windowExists(window) {
      send(14, 0, words(window)); // GetGeometry
      try {
        await reply();
        return true;
      } catch {
        return false;
      }
    },
  };
  return connection;
}
