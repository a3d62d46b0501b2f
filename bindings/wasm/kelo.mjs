// kelo for JavaScript: the navigation engine compiled to WebAssembly, in a
// browser or in Node.
//
//   import { Kelo } from 'kelo';          // or './kelo.mjs' beside kelo-wasm.mjs and .wasm
//   const kelo = await Kelo.load();
//   const nav = kelo.newController({ arrive_m: 30 });
//   let events = JSON.parse(nav.start({ from: { lng: 13.388, lat: 52.517 },
//                                       stops: [{ id: 'end', at: [13.397, 52.529] }] }));
//   events = JSON.parse(nav.routeAnswer(1, answerText));   // from your routing service
//   events = JSON.parse(nav.update(Date.now(), lng, lat, speed, course, accuracy));
//   nav.free();
//
// One method per C function of kelo.h, named after it (kelo_route_answer is
// routeAnswer): the functions of a controller are methods of Controller, the
// others (kelo_version, kelo_new, kelo_language_for, kelo_route_parse) methods
// of Kelo. Every method returns the library's text unchanged (JSON.parse it for
// the events). The texts the library allocates are copied into JavaScript
// strings and freed with kelo_free_string exactly once, before the method
// returns; nothing is left for the caller to free but the controller itself
// (free(); a controller that is dropped without it is freed when the garbage
// collector reclaims it).
//
// Inputs: a JSON input is given as text or as a value (objects and arrays are
// written with JSON.stringify); null or undefined stands for the C function's
// NULL. Texts go in as UTF-8. What the C function cannot take as it is given
// is refused with a TypeError or a RangeError before anything is called:
//   - a text with a NUL character (the library reads a text up to its first
//     NUL, so "s1\0junk" would name stop "s1"), or with a lone surrogate
//     (UTF-16 that has no UTF-8 form);
//   - a text argument that is not a string (a stop id 5 is not "5");
//   - times and request ids that are not integers: a safe integer Number or a
//     BigInt, within the C type's range (request ids 0 to 2^64-1, tick and
//     motion times -2^63 to 2^63-1; a fix time either, as the library reads
//     it as a signed number bit for bit);
//   - numbers that are not Numbers (a position "13.4" or null); speed, course,
//     accuracy and the accelerations may be null or undefined for "not
//     available" (NaN);
//   - journal(on) with anything but true or false.
//
// Memory: the module's memory grows as needed up to its limit (2 GB). At the
// limit a command answers the library's error [{"message":"out of memory",
// "type":"error"}] (also when the wrapper cannot copy the command's text in),
// and the controller and the module stay usable: free what is not needed
// and hand the answer in again.
//
// A freed controller acts as a NULL handle: its commands answer the
// "no controller" error, as the C functions do. Only the Controller object
// that newController returned drives its handle: copies of it do not (they
// throw a TypeError), and after free() no object drives it any more, even
// when a later controller gets the same address in the module's memory.

const encoder = new TextEncoder();
// The library writes valid UTF-8; a leading U+FEFF (which a text could start
// with) is kept as it is.
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });

// What a command answers when the module's memory is exhausted: the library's
// own error text.
export const OUT_OF_MEMORY = '[{"message":"out of memory","type":"error"}]';

const wasmUrl = new URL('./kelo-wasm.wasm', import.meta.url);
const inNode = typeof process === 'object' && typeof process.versions?.node === 'string';

// The module's code for Node, which cannot fetch a file: URL.
async function readWasm() {
  const fs = process.getBuiltinModule?.('node:fs/promises') ??
    (await import(/* webpackIgnore: true */ /* @vite-ignore */ 'node:fs/promises'));
  return fs.readFile(wasmUrl);
}

// ---- arguments, checked as the C functions take them.
function describe(value) {
  if (typeof value === 'string') return `the string ${JSON.stringify(value.slice(0, 40))}`;
  if (typeof value === 'bigint') return `${value}n`;
  if (typeof value === 'number') return String(value);
  return value === null ? 'null' : typeof value;
}

const wellFormed = typeof String.prototype.isWellFormed === 'function'
  ? (text) => text.isWellFormed()
  : (text) => !/\p{Surrogate}/u.test(text);

function checkedText(text, what) {
  if (text.indexOf('\0') !== -1) {
    throw new TypeError(`kelo: ${what} holds a NUL character at ${text.indexOf('\0')}; ` +
                        'the library would read the text only up to it');
  }
  if (!wellFormed(text)) throw new TypeError(`kelo: ${what} holds a lone surrogate, which has no UTF-8 form`);
  return text;
}

// A JSON input: text, or a value written with JSON.stringify; null for NULL.
function jsonText(value, what) {
  if (value === null || value === undefined) return null;
  if (typeof value === 'string') return checkedText(value, what);
  const text = JSON.stringify(value);
  if (text === undefined) throw new TypeError(`kelo: ${what}: ${describe(value)} has no JSON form`);
  return text;  // JSON.stringify escapes NUL and lone surrogates
}

// A plain text input (a stop id, a locale); null for NULL.
function plainText(value, what) {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'string') throw new TypeError(`kelo: ${what} must be a string, not ${describe(value)}`);
  return checkedText(value, what);
}

const U64_MAX = (1n << 64n) - 1n;
const I64_MIN = -(1n << 63n);
const I64_MAX = (1n << 63n) - 1n;

function integer(value, what, min, max) {
  let n;
  if (typeof value === 'bigint') {
    n = value;
  } else if (typeof value === 'number' && Number.isSafeInteger(value)) {
    n = BigInt(value);
  } else {
    throw new TypeError(`kelo: ${what} must be a safe integer Number or a BigInt, not ${describe(value)}`);
  }
  if (n < min || n > max) throw new RangeError(`kelo: ${what} ${n} is outside ${min} to ${max}`);
  return n;
}

// A safe integer Number needs no range check but its sign (it is within 64
// bits either way): the common case of a fix's time, taken first.
const unsignedSafe = (value) => typeof value === 'number' && value >= 0 && Number.isSafeInteger(value);

const requestId = (value) => (unsignedSafe(value) ? BigInt(value) : integer(value, 'request id', 0n, U64_MAX));
const signedTime = (value) =>
  (typeof value === 'number' && Number.isSafeInteger(value) ? BigInt(value)
                                                           : integer(value, 'time', I64_MIN, I64_MAX));
// A fix time: unsigned 64-bit in the C call, read by the library as signed.
const fixTime = (value) =>
  (unsignedSafe(value) ? BigInt(value) : BigInt.asUintN(64, integer(value, 'time', I64_MIN, U64_MAX)));

function number(value, what) {
  if (typeof value !== 'number') throw new TypeError(`kelo: ${what} must be a Number, not ${describe(value)}`);
  return value;
}

function optionalNumber(value, what) {
  return value === null || value === undefined ? NaN : number(value, what);
}

// ---- the module and its texts, shared by Kelo and its controllers.
class Core {
  constructor(module) {
    this.module = module;
    this.live = new Map();  // handle -> serial number of the Controller that owns it
    this.serial = 0;
  }

  // A NUL-terminated UTF-8 copy of `text` in the module's memory: its address,
  // 0 for null, -1 when there is no memory for it. An ASCII text fits the
  // first guess; otherwise the rest is encoded into a buffer grown to the
  // longest it can take (three bytes per UTF-16 unit).
  write(text) {
    if (text === null) return 0;
    const m = this.module;
    let capacity = text.length + 1;
    let p = m._malloc(capacity);
    if (p === 0) return -1;
    let { read, written } = encoder.encodeInto(text, m.HEAPU8.subarray(p, p + capacity - 1));
    if (read < text.length) {
      capacity = written + (text.length - read) * 3 + 1;
      const q = m._realloc(p, capacity);
      if (q === 0) {
        m._free(p);
        return -1;
      }
      p = q;
      written += encoder.encodeInto(text.slice(read), m.HEAPU8.subarray(p + written, p + capacity - 1)).written;
    }
    m.HEAPU8[p + written] = 0;
    return p;
  }

  // A text the library allocated, as a string; freed here, once. null for NULL.
  take(p) {
    if (p === 0) return null;
    const m = this.module;
    try {
      return decoder.decode(m.HEAPU8.subarray(p, p + m._kelo_wasm_text_length(p)));
    } finally {
      m._kelo_free_string(p);
    }
  }

  // The events a command answered; NULL (not even the error text could be
  // allocated) is the out-of-memory error too.
  events(p) {
    return p === 0 ? OUT_OF_MEMORY : this.take(p);
  }

  // Calls `fn` with `text` copied into the module's memory and answers what
  // `fn` answers; `oom()` answers instead when there is no memory for the copy.
  withText(text, oom, fn) {
    const p = this.write(text);
    if (p === -1) return oom();
    try {
      return fn(p);
    } finally {
      if (p !== 0) this.module._free(p);
    }
  }
}

const outOfMemory = () => OUT_OF_MEMORY;
function noMemory() {
  throw new RangeError('kelo: out of WebAssembly memory for the text');
}

// A controller dropped without free(): its handle is freed when the object is
// collected (unless a later controller owns the address by then).
const collected = new FinalizationRegistry(({ core, handle, serial }) => {
  if (core.live.get(handle) !== serial) return;
  core.live.delete(handle);
  core.module._kelo_free(handle);
});

// Only newController makes controllers.
const making = Symbol('kelo controller');

export class Kelo {
  #core;

  // Instantiates the module (kelo-wasm.mjs with kelo-wasm.wasm beside it);
  // `moduleOptions` are Emscripten's module settings (print, printErr,
  // locateFile, wasmBinary, ...), rarely needed.
  static async load(moduleOptions = {}) {
    const { default: createKeloModule } = await import('./kelo-wasm.mjs');
    const options = { ...moduleOptions };
    if (!options.wasmBinary && !options.instantiateWasm) {
      if (inNode) options.wasmBinary = await readWasm();
      else options.locateFile ??= (path, dir) => (path.endsWith('.wasm') ? wasmUrl.href : dir + path);
    }
    return new this(await createKeloModule(options));
  }

  // A Kelo over an instantiated module (what createKeloModule resolves to).
  constructor(module) {
    this.#core = new Core(module);
  }

  // The Emscripten module: its exports are the raw C functions.
  get module() {
    return this.#core.module;
  }

  // kelo_version: "MAJOR.MINOR.PATCH" (static in the library: nothing is freed).
  version() {
    return this.#core.module.UTF8ToString(this.#core.module._kelo_version());
  }

  // kelo_new: a Controller, or null when the options do not decode (or there
  // is no memory for a controller).
  newController(options = null) {
    const core = this.#core;
    const handle = core.withText(jsonText(options, 'options'), () => 0, (p) => core.module._kelo_new(p));
    if (handle === 0) return null;
    core.serial += 1;
    core.live.set(handle, core.serial);
    return new Controller(making, core, handle, core.serial);
  }

  // kelo_language_for: the narrative language tag for a device locale.
  languageFor(locale) {
    const core = this.#core;
    return core.withText(plainText(locale, 'locale'), noMemory,
                         (p) => core.take(core.module._kelo_language_for(p)));
  }

  // kelo_route_parse: a routing answer read without a controller (one object).
  routeParse(answer) {
    const core = this.#core;
    return core.withText(jsonText(answer, 'answer'), noMemory,
                         (p) => core.take(core.module._kelo_route_parse(p)));
  }
}

// One controller (a handle of kelo_new) and its commands.
export class Controller {
  #core;
  #handle;
  #serial;

  constructor(key, core, handle, serial) {
    if (key !== making) throw new TypeError('kelo: a Controller comes from Kelo.newController()');
    this.#core = core;
    this.#handle = handle;
    this.#serial = serial;
    collected.register(this, { core, handle, serial }, this);
  }

  // The handle to pass: 0 (NULL) once freed.
  get #h() {
    const h = this.#handle;
    if (h !== 0 && this.#core.live.get(h) !== this.#serial) this.#handle = 0;
    return this.#handle;
  }

  #command(fn) {
    const core = this.#core;
    return core.events(fn(core.module, this.#h));
  }

  #textCommand(text, fn) {
    const core = this.#core;
    const h = this.#h;
    return core.withText(text, outOfMemory, (p) => core.events(fn(core.module, h, p)));
  }

  // kelo_free: releases the controller; later commands answer "no controller".
  free() {
    const h = this.#h;
    if (h === 0) return;
    this.#handle = 0;
    this.#core.live.delete(h);
    collected.unregister(this);
    this.#core.module._kelo_free(h);
  }

  start(params) {
    return this.#textCommand(jsonText(params, 'start parameters'), (m, h, p) => m._kelo_start(h, p));
  }

  startFreeDrive(params = null) {
    return this.#textCommand(jsonText(params, 'free drive parameters'),
                             (m, h, p) => m._kelo_start_free_drive(h, p));
  }

  stop() {
    return this.#command((m, h) => m._kelo_stop(h));
  }

  // The commands that are called many times a second go straight to the
  // module.
  update(timeMs, lng, lat, speed, course, accuracy) {
    const t = fixTime(timeMs);
    const x = number(lng, 'lng');
    const y = number(lat, 'lat');
    const v = optionalNumber(speed, 'speed');
    const c = optionalNumber(course, 'course');
    const a = optionalNumber(accuracy, 'accuracy');
    const core = this.#core;
    return core.events(core.module._kelo_update(this.#h, t, x, y, v, c, a));
  }

  tick(timeMs) {
    const t = signedTime(timeMs);
    const core = this.#core;
    return core.events(core.module._kelo_tick(this.#h, t));
  }

  motion(timeMs, yawRate, accX, accY) {
    const t = signedTime(timeMs);
    const yaw = number(yawRate, 'yaw rate');
    const ax = optionalNumber(accX, 'acc_x');
    const ay = optionalNumber(accY, 'acc_y');
    const core = this.#core;
    return core.events(core.module._kelo_motion(this.#h, t, yaw, ax, ay));
  }

  routeAnswer(id, answer) {
    const n = requestId(id);
    return this.#textCommand(jsonText(answer, 'answer'), (m, h, p) => m._kelo_route_answer(h, n, p));
  }

  routeFailed(id) {
    const n = requestId(id);
    return this.#command((m, h) => m._kelo_route_failed(h, n));
  }

  matchAnswer(id, answer) {
    const n = requestId(id);
    return this.#textCommand(jsonText(answer, 'answer'), (m, h, p) => m._kelo_match_answer(h, n, p));
  }

  matchFailed(id) {
    const n = requestId(id);
    return this.#command((m, h) => m._kelo_match_failed(h, n));
  }

  setStops(stops) {
    return this.#textCommand(jsonText(stops, 'stops'), (m, h, p) => m._kelo_set_stops(h, p));
  }

  setAvoid(avoid) {
    return this.#textCommand(jsonText(avoid, 'avoid list'), (m, h, p) => m._kelo_set_avoid(h, p));
  }

  skipStop(stopId) {
    return this.#textCommand(plainText(stopId, 'stop id'), (m, h, p) => m._kelo_skip_stop(h, p));
  }

  completeStop(stopId) {
    return this.#textCommand(plainText(stopId, 'stop id'), (m, h, p) => m._kelo_complete_stop(h, p));
  }

  completeStops(stopIds) {
    return this.#textCommand(jsonText(stopIds, 'stop ids'), (m, h, p) => m._kelo_complete_stops(h, p));
  }

  reopenStop(stopId) {
    return this.#textCommand(plainText(stopId, 'stop id'), (m, h, p) => m._kelo_reopen_stop(h, p));
  }

  acceptFaster() {
    return this.#command((m, h) => m._kelo_accept_faster(h));
  }

  chooseAlternative(index) {
    const i = Number(integer(index, 'alternative index', 0n, 0xffffffffn));
    return this.#command((m, h) => m._kelo_choose_alternative(h, i));
  }

  reportsOff() {
    return this.#command((m, h) => m._kelo_reports_off(h));
  }

  // kelo_journal: switches the journal on or off (answers nothing).
  journal(on) {
    if (typeof on !== 'boolean') throw new TypeError(`kelo: journal(on) takes true or false, not ${describe(on)}`);
    this.#core.module._kelo_journal(this.#h, on ? 1 : 0);
  }

  // kelo_journal_take: the journal lines kept since the last take.
  journalTake() {
    return this.#core.take(this.#core.module._kelo_journal_take(this.#h));
  }

  stopStates() {
    return this.#core.take(this.#core.module._kelo_stop_states(this.#h));
  }

  stopsLeft() {
    return this.#core.take(this.#core.module._kelo_stops_left(this.#h));
  }
}

export default Kelo;
