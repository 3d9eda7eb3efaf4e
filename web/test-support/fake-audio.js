// A recording stand-in for Web Audio. installFakeAudio() puts a fake AudioContext class on
// globalThis and returns a handle:
//
//   const audio = installFakeAudio({ state: 'suspended', currentTime: 5 });
//   playChime();
//   audio.contexts            // contexts made so far (each with .nodes, .resumeCalls,
//                             // .suspendCalls); suspend() and resume() change .state once
//                             // their promise settles, as a real context does
//   audio.contexts[0].nodes   // every node made, in order: kind, type, params, connections,
//                             // starts, stops, buffer
//   audio.restore()
//
// Params record their fixed `value` (when assigned) and their schedule as
// [kind, value, time] with kind "set", "lin" or "exp".

class FakeParam {
  constructor(owner, name, defaultValue) {
    this.owner = owner;
    this.name = name;
    this.defaultValue = defaultValue;
    this.assigned = undefined;
    this.events = [];
    this.inputs = [];
  }
  get value() { return this.assigned === undefined ? this.defaultValue : this.assigned; }
  set value(v) { this.assigned = v; }
  setValueAtTime(v, t) { this.events.push(['set', v, t]); return this; }
  linearRampToValueAtTime(v, t) { this.events.push(['lin', v, t]); return this; }
  exponentialRampToValueAtTime(v, t) { this.events.push(['exp', v, t]); return this; }
}

class FakeNode {
  constructor(context, kind, params = {}) {
    this.context = context;
    this.kind = kind;
    this.connections = [];
    this.starts = [];
    this.stops = [];
    this.params = {};
    for (const [name, value] of Object.entries(params)) {
      this.params[name] = new FakeParam(this, name, value);
      this[name] = this.params[name];
    }
    context.nodes.push(this);
  }
  connect(target) {
    if (target instanceof FakeParam) target.inputs.push(this);
    this.connections.push(target);
    return target;
  }
  start(t = 0) { this.starts.push(t); }
  stop(t = 0) { this.stops.push(t); }
}

export function installFakeAudio({
  state = 'running', currentTime = 0, sampleRate = 48000, failConstruct = false, failResume = false,
  failSuspend = false,
} = {}) {
  const saved = { AudioContext: globalThis.AudioContext, webkitAudioContext: globalThis.webkitAudioContext };
  const handle = { contexts: [], constructAttempts: 0 };

  class FakeAudioContext {
    constructor(...args) {
      handle.constructAttempts += 1;
      if (handle.failConstruct) throw new Error('no audio device');
      this.args = args;
      this.state = handle.state;
      this.currentTime = handle.currentTime;
      this.sampleRate = sampleRate;
      this.nodes = [];
      this.resumeCalls = 0;
      this.suspendCalls = 0;
      this.destination = { kind: 'destination', context: this };
      handle.contexts.push(this);
    }
    resume() {
      this.resumeCalls += 1;
      if (handle.failResume) return Promise.reject(new Error('resume refused'));
      return Promise.resolve().then(() => { this.state = 'running'; });
    }
    suspend() {
      this.suspendCalls += 1;
      if (handle.failSuspend) return Promise.reject(new Error('suspend refused'));
      return Promise.resolve().then(() => { this.state = 'suspended'; });
    }
    close() { throw new Error('the shared context is never closed'); }
    createOscillator() {
      const node = new FakeNode(this, 'oscillator', { frequency: 440, detune: 0 });
      node.type = 'sine';
      return node;
    }
    createGain() { return new FakeNode(this, 'gain', { gain: 1 }); }
    createBiquadFilter() {
      const node = new FakeNode(this, 'biquad', { frequency: 350, Q: 1, gain: 0 });
      node.type = 'lowpass';
      return node;
    }
    createBuffer(channels, length, rate) {
      const data = Array.from({ length: channels }, () => new Float32Array(length));
      return { numberOfChannels: channels, length, sampleRate: rate, getChannelData: (i) => data[i] };
    }
    createBufferSource() {
      const node = new FakeNode(this, 'bufferSource', { playbackRate: 1 });
      node.buffer = null;
      node.loop = false;
      return node;
    }
  }

  Object.assign(handle, {
    state, currentTime, failConstruct, failResume, failSuspend,
    AudioContext: FakeAudioContext,
    restore() {
      globalThis.AudioContext = saved.AudioContext;
      globalThis.webkitAudioContext = saved.webkitAudioContext;
    },
  });
  globalThis.AudioContext = FakeAudioContext;
  delete globalThis.webkitAudioContext;
  return handle;
}
