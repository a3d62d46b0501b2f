// The two WebAssembly modules of the playground and what the page does with
// them: the library (kelo-wasm.mjs through its wrapper kelo.mjs), and the drive
// simulator (kelo-sim-wasm.mjs), whose kelo_* calls come back here and go to
// the library. Every command the simulator gives is reported as one step:
//
//   { call: {...}, text: "<event array>", events: [...], time: ms | null }
//
// where `call` has the shape of a journal call line ("fix", "tick", ...), so a
// live drive and a replayed journal look the same to the views.
import { Kelo } from '../gen/kelo/kelo.mjs';
import createSimModule from '../gen/kelo-sim-wasm.mjs';

const finite = (x) => (Number.isFinite(x) ? x : null);

// A command of the wrapper's Controller as a journal call line. Routing
// answers are left out (they are big): only their size is kept.
export function callLine(method, args) {
  switch (method) {
    case 'start':
      return { call: 'start', params: JSON.parse(args[0]) };
    case 'stop':
      return { call: 'stop' };
    case 'update': {
      const [time, lng, lat, speed, course, accuracy] = args;
      return {
        call: 'fix',
        fix: { accuracy: finite(accuracy), at: { lat, lng }, course: finite(course),
               speed: finite(speed), time: Number(time) },
      };
    }
    case 'tick':
      return { call: 'tick', time_ms: Number(args[0]) };
    case 'routeAnswer':
    case 'matchAnswer':
      return { call: method === 'routeAnswer' ? 'route_answer' : 'match_answer',
               id: Number(args[0]), answer_bytes: args[1] === null ? 0 : args[1].length };
    case 'routeFailed':
      return { call: 'route_failed', id: Number(args[0]) };
    case 'matchFailed':
      return { call: 'match_failed', id: Number(args[0]) };
    case 'skipStop':
      return { call: 'skip_stop', id: args[0] };
    case 'completeStop':
      return { call: 'complete_stop', id: args[0] };
    case 'reopenStop':
      return { call: 'reopen_stop', id: args[0] };
    default:
      return { call: method };
  }
}

// The time a call line carries, or null.
export function callTime(call) {
  if (call.fix) return call.fix.time;
  if (call.time_ms !== undefined) return call.time_ms;
  return call.t ?? null;
}

// Only the text is kept: a long drive has tens of thousands of steps, and
// their events are read when needed.
function step(call, text) {
  return {
    call,
    text,
    time: callTime(call),
    get events() {
      try {
        return JSON.parse(this.text ?? 'null') ?? [];
      } catch {
        return [];
      }
    },
  };
}

// The library's controllers behind the simulator's handles.
class Bridge {
  constructor(kelo) {
    this.kelo = kelo;
    this.controllers = new Map();
    this.next = 1;
    this.onStep = null;
  }

  newController(options) {
    const c = this.kelo.newController(options);
    if (c === null) return 0;
    const h = this.next++;
    this.controllers.set(h, c);
    return h;
  }

  free(h) {
    this.controllers.get(h)?.free();
    this.controllers.delete(h);
  }

  journal(h, on) {
    this.controllers.get(h)?.journal(on);
  }

  command(h, method, args) {
    const c = this.controllers.get(h);
    if (!c) return '[{"message":"no controller","type":"error"}]';
    const text = c[method](...args);
    if (method !== 'journalTake' && this.onStep) this.onStep(step(callLine(method, args), text));
    return text;
  }

  routeParse(answer) {
    return this.kelo.routeParse(answer);
  }
}

export class Engines {
  static async load() {
    const kelo = await Kelo.load();
    const bridge = new Bridge(kelo);
    const sim = await createSimModule({ keloBridge: bridge });
    return new Engines(kelo, bridge, sim);
  }

  constructor(kelo, bridge, sim) {
    this.kelo = kelo;
    this.bridge = bridge;
    this.sim = sim;
  }

  version() {
    return this.kelo.version();
  }

  // Calls fn with the texts copied into the simulator's memory.
  withTexts(texts, fn) {
    const m = this.sim;
    const pointers = texts.map((t) => {
      const size = m.lengthBytesUTF8(t) + 1;
      const p = m._malloc(size);
      m.stringToUTF8(t, p, size);
      return p;
    });
    try {
      return fn(...pointers);
    } finally {
      pointers.forEach((p) => m._free(p));
    }
  }

  // A text the simulator allocated, freed here.
  take(p) {
    if (p === 0) return '';
    try {
      return this.sim.UTF8ToString(p);
    } finally {
      this.sim._free(p);
    }
  }

  // A journal played back: its call lines with the event arrays the engine
  // answers them with (as kelo-replay prints them).
  replay(journalText) {
    const out = this.withTexts([journalText], (p) => this.take(this.sim._sim_replay(p))).split('\n');
    if (out[0] !== 'ok') return { error: out[0].replace(/^error: /, ''), steps: [] };
    const results = out.slice(1);
    const calls = journalText
      .split('\n')
      .filter((l) => l.trim() !== '')
      .map((l) => JSON.parse(l))
      .filter((l) => l.call !== undefined);
    if (calls.length !== results.length) {
      return { error: `${calls.length} call lines but ${results.length} answers`, steps: [] };
    }
    return { error: null, steps: calls.map((call, i) => step(call, results[i])) };
  }
}

// One simulated drive. `onStep` sees every command as it is given.
export class Drive {
  constructor(engines, answerText, settings, onStep) {
    this.engines = engines;
    this.onStep = onStep;
    const controllerHandle = engines.bridge.next;
    this.handle = engines.withTexts([answerText, JSON.stringify(settings)], (a, s) =>
      engines.sim._sim_new(a, s));
    this.error = engines.sim.UTF8ToString(engines.sim._sim_error(this.handle));
    this.over = this.error !== '';
    this.begun = false;
    this.controller = engines.bridge.controllers.get(controllerHandle) ?? null;
  }

  // Runs fn with this drive's steps reported.
  reporting(fn) {
    const bridge = this.engines.bridge;
    bridge.onStep = this.onStep;
    try {
      return fn(this.engines.sim);
    } finally {
      bridge.onStep = null;
    }
  }

  begin() {
    if (this.over || this.begun) return;
    this.begun = true;
    this.reporting((sim) => sim._sim_begin(this.handle));
  }

  // Drives `seconds` more seconds; false once the drive is over.
  advance(seconds) {
    if (this.over) return false;
    if (!this.begun) this.begin();
    const going = this.reporting((sim) => sim._sim_advance(this.handle, seconds));
    if (!going) this.over = true;
    return going !== 0;
  }

  stopCommand(command, id) {
    if (this.over || !this.begun) return;
    this.engines.withTexts([command, id], (c, i) =>
      this.reporting((sim) => sim._sim_stop_command(this.handle, c, i)));
  }

  // The simulator's timeline lines since the last call.
  timeline() {
    return this.engines.take(this.engines.sim._sim_take_timeline(this.handle));
  }

  // The journal lines since the last call.
  journal() {
    return this.engines.take(this.engines.sim._sim_journal(this.handle));
  }

  world() {
    return JSON.parse(this.engines.take(this.engines.sim._sim_world(this.handle)));
  }

  // The library's answer to kelo_stop_states for this drive's controller.
  stopStates() {
    const text = this.controller && this.handle ? this.controller.stopStates() : null;
    return text ? JSON.parse(text) : [];
  }

  free() {
    if (this.handle) this.engines.sim._sim_free(this.handle);
    this.handle = 0;
    this.over = true;
  }
}
