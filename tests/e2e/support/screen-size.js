// Changes the size of a virtual X screen at run time, as a monitor change or `xrandr` would,
// by speaking the RandR protocol on the display's socket (no X client tools needed). The
// screen's one output is given a mode of the new size; Xvfb lets a screen shrink and grow
// back up to the size it was started with.
//
//   await setScreenSize(display.display, 1280, 720);
import { connectX, pad4, words } from './x-connection.js';

let modes = 0;

/** Sets the screen and its output to width × height (pixels); resolves once the server has done it. */
export async function setScreenSize(display, width, height) {
  const x = await connectX(display);
  try {
    const name = Buffer.from('RANDR');
    const query = Buffer.alloc(4 + name.length + pad4(name.length));
    query.writeUInt16LE(name.length, 0);
    name.copy(query, 4);
    x.send(98, 0, query); // QueryExtension
    const extension = await x.reply();
    if (!extension[8]) throw new Error('the X server has no RandR');
    const randr = extension[9];
    x.send(randr, 0, words(1, 5)); // QueryVersion
    await x.reply();

    x.send(randr, 8, words(x.root)); // GetScreenResources
    const resources = await x.reply();
    const configTime = resources.readUInt32LE(12);
    const crtcs = resources.readUInt16LE(16);
    const outputs = resources.readUInt16LE(18);
    const crtc = resources.readUInt32LE(32);
    const output = resources.readUInt32LE(32 + 4 * crtcs);
    if (!crtcs || !outputs) throw new Error('the screen has no output');

    // A mode of the new size (its timings mean nothing to a virtual screen).
    modes += 1;
    const modeName = Buffer.from(`${width}x${height}-e2e-${process.pid}-${modes}`);
    const info = Buffer.alloc(4 + 32 + modeName.length);
    info.writeUInt32LE(x.root, 0);
    info.writeUInt16LE(width, 8);
    info.writeUInt16LE(height, 10);
    info.writeUInt32LE(60 * (width + 16) * (height + 16), 12);
    info.writeUInt16LE(width + 4, 16);
    info.writeUInt16LE(width + 8, 18);
    info.writeUInt16LE(width + 16, 20);
    info.writeUInt16LE(height + 4, 24);
    info.writeUInt16LE(height + 8, 26);
    info.writeUInt16LE(height + 16, 28);
    info.writeUInt16LE(modeName.length, 30);
    modeName.copy(info, 36);
    x.send(randr, 16, info); // CreateMode
    const mode = (await x.reply()).readUInt32LE(8);
    x.send(randr, 18, words(output, mode)); // AddOutputMode

    x.send(randr, 20, words(crtc, configTime)); // GetCrtcInfo
    const current = await x.reply();
    const [oldWidth, oldHeight] = [current.readUInt16LE(16), current.readUInt16LE(18)];
    const mm = (px) => Math.round((px * 25.4) / 96);
    const setSize = () => x.send(randr, 7, Buffer.concat([ // SetScreenSize
      words(x.root), Buffer.from(new Uint16Array([width, height]).buffer), words(mm(width), mm(height)),
    ]));
    const setCrtc = async () => {
      const body = Buffer.alloc(24);
      body.writeUInt32LE(crtc, 0);
      body.writeUInt32LE(0, 4); // now
      body.writeUInt32LE(configTime, 8);
      body.writeUInt32LE(mode, 16); // at (0, 0)
      body.writeUInt16LE(1, 20); // no rotation
      x.send(randr, 21, Buffer.concat([body, words(output)])); // SetCrtcConfig
      const answer = await x.reply();
      if (answer[1] !== 0) throw new Error(`the output refused ${width} × ${height} (status ${answer[1]})`);
    };
    // The output always lies inside the screen: a smaller one shrinks first, a larger one last.
    if (width <= oldWidth && height <= oldHeight) {
      await setCrtc();
      setSize();
    } else {
      setSize();
      await setCrtc();
    }
    x.send(randr, 0, words(1, 5)); // a round trip: errors of the requests above arrive before it
    await x.reply();
  } finally {
    x.close();
  }
}
