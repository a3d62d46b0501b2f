// kelo for JavaScript: the navigation engine compiled to WebAssembly, in a
// browser or in Node.
//
//   import { Kelo } from './kelo.mjs';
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
// the events), or null where the C function returns NULL. The texts the library
// allocates are copied into JavaScript strings and freed with kelo_free_string
// exactly once, before the method returns; nothing is left for the caller to
// free but the controller itself (free()).
//
// Inputs: a JSON input is given as text or as a value (objects and arrays are
// written with JSON.stringify); null or undefined stands for the C function's
// NULL. Times and request ids are 64-bit: a safe integer Number or a BigInt.
// The optional numbers of a fix (speed, course, accuracy) may be null or
// undefined for "not available" (NaN).
//
// A freed controller acts as a NULL handle: its commands answer the
// "no controller" error, as the C functions do.

import createKeloModule from './kelo-wasm.mjs';

function jsonText(value) {
  if (value === null || value === undefined) return null;
  return typeof value === 'string' ? value : JSON.stringify(value);
}

function plainText(value) {
  if (value === null || value === undefined) return null;
  return String(value);
}

function integer(value, what) {
  if (typeof value === 'bigint') return value;
  if (!Number.isSafeInteger(value)) throw new TypeError(`${what}: not an integer: ${value}`);
  return BigInt(value);
}

const u64 = (value, what) => BigInt.asUintN(64, integer(value, what));
const i64 = (value, what) => BigInt.asIntN(64, integer(value, what));

function optionalNumber(value) {
  return value === null || value === undefined ? NaN : Number(value);
}

export class Kelo {
  // Instantiates the module; `moduleOptions` are Emscripten's module settings
  // (print, printErr, ...), rarely needed.
  static async load(moduleOptions = {}) {
    return new Kelo(await createKeloModule(moduleOptions));
  }

  constructor(module) {
    this.module = module;
  }

  // Calls `fn` with each text of `texts` as a NUL-terminated UTF-8 copy in the
  // module's memory (0 for null), then frees the copies.
  withTexts(texts, fn) {
    const m = this.module;
    const pointers = [];
    try {
      for (const text of texts) {
        if (text === null) {
          pointers.push(0);
          continue;
        }
        const size = m.lengthBytesUTF8(text) + 1;
        const p = m._malloc(size);
        if (p === 0) throw new RangeError('kelo: out of WebAssembly memory');
        pointers.push(p);
        m.stringToUTF8(text, p, size);
      }
      return fn(...pointers);
    } finally {
      for (const p of pointers) if (p !== 0) m._free(p);
    }
  }

  // A text the library allocated, as a string; freed here, once. null for NULL.
  take(pointer) {
    if (pointer === 0) return null;
    try {
      return this.module.UTF8ToString(pointer);
    } finally {
      this.module._kelo_free_string(pointer);
    }
  }

  // kelo_version: "MAJOR.MINOR.PATCH" (static in the library: nothing is freed).
  version() {
    return this.module.UTF8ToString(this.module._kelo_version());
  }

  // kelo_new: a Controller, or null when the options do not decode.
  newController(options = null) {
    const handle = this.withTexts([jsonText(options)], (p) => this.module._kelo_new(p));
    return handle === 0 ? null : new Controller(this, handle);
  }

  // kelo_language_for: the narrative language tag for a device locale.
  languageFor(locale) {
    return this.withTexts([plainText(locale)], (p) => this.take(this.module._kelo_language_for(p)));
  }

  // kelo_route_parse: a routing answer read without a controller (one object).
  routeParse(answer) {
    return this.withTexts([jsonText(answer)], (p) => this.take(this.module._kelo_route_parse(p)));
  }
}

// One controller (a handle of kelo_new) and its commands.
export class Controller {
  constructor(kelo, handle) {
    this.kelo = kelo;
    this.handle = handle;
  }

  get m() {
    return this.kelo.module;
  }

  command(fn) {
    return this.kelo.take(fn(this.handle));
  }

  textCommand(text, fn) {
    return this.kelo.withTexts([text], (p) => this.kelo.take(fn(this.handle, p)));
  }

  // kelo_free: releases the controller; later commands answer "no controller".
  free() {
    const handle = this.handle;
    this.handle = 0;
    this.m._kelo_free(handle);
  }

  start(params) {
    return this.textCommand(jsonText(params), (h, p) => this.m._kelo_start(h, p));
  }

  startFreeDrive(params = null) {
    return this.textCommand(jsonText(params), (h, p) => this.m._kelo_start_free_drive(h, p));
  }

  stop() {
    return this.command((h) => this.m._kelo_stop(h));
  }

  update(timeMs, lng, lat, speed, course, accuracy) {
    const t = u64(timeMs, 'time');
    return this.command((h) =>
      this.m._kelo_update(h, t, Number(lng), Number(lat), optionalNumber(speed),
                          optionalNumber(course), optionalNumber(accuracy)));
  }

  tick(timeMs) {
    const t = i64(timeMs, 'time');
    return this.command((h) => this.m._kelo_tick(h, t));
  }

  motion(timeMs, yawRate, accX, accY) {
    const t = i64(timeMs, 'time');
    return this.command((h) =>
      this.m._kelo_motion(h, t, Number(yawRate), optionalNumber(accX), optionalNumber(accY)));
  }

  routeAnswer(id, answer) {
    const n = u64(id, 'request id');
    return this.textCommand(jsonText(answer), (h, p) => this.m._kelo_route_answer(h, n, p));
  }

  routeFailed(id) {
    const n = u64(id, 'request id');
    return this.command((h) => this.m._kelo_route_failed(h, n));
  }

  matchAnswer(id, answer) {
    const n = u64(id, 'request id');
    return this.textCommand(jsonText(answer), (h, p) => this.m._kelo_match_answer(h, n, p));
  }

  matchFailed(id) {
    const n = u64(id, 'request id');
    return this.command((h) => this.m._kelo_match_failed(h, n));
  }

  setStops(stops) {
    return this.textCommand(jsonText(stops), (h, p) => this.m._kelo_set_stops(h, p));
  }

  setAvoid(avoid) {
    return this.textCommand(jsonText(avoid), (h, p) => this.m._kelo_set_avoid(h, p));
  }

  skipStop(stopId) {
    return this.textCommand(plainText(stopId), (h, p) => this.m._kelo_skip_stop(h, p));
  }

  completeStop(stopId) {
    return this.textCommand(plainText(stopId), (h, p) => this.m._kelo_complete_stop(h, p));
  }

  completeStops(stopIds) {
    return this.textCommand(jsonText(stopIds), (h, p) => this.m._kelo_complete_stops(h, p));
  }

  reopenStop(stopId) {
    return this.textCommand(plainText(stopId), (h, p) => this.m._kelo_reopen_stop(h, p));
  }

  acceptFaster() {
    return this.command((h) => this.m._kelo_accept_faster(h));
  }

  chooseAlternative(index) {
    if (!Number.isInteger(index) || index < 0 || index > 0xffffffff)
      throw new RangeError(`alternative index: not a 32-bit unsigned integer: ${index}`);
    return this.command((h) => this.m._kelo_choose_alternative(h, index >>> 0));
  }

  reportsOff() {
    return this.command((h) => this.m._kelo_reports_off(h));
  }

  // kelo_journal: switches the journal on or off (answers nothing).
  journal(on) {
    this.m._kelo_journal(this.handle, on ? 1 : 0);
  }

  // kelo_journal_take: the journal lines kept since the last take.
  journalTake() {
    return this.command((h) => this.m._kelo_journal_take(h));
  }

  stopStates() {
    return this.command((h) => this.m._kelo_stop_states(h));
  }

  stopsLeft() {
    return this.command((h) => this.m._kelo_stops_left(h));
  }
}

export default Kelo;
