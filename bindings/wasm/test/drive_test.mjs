// Drives the WebAssembly build through kelo.mjs as a web page would: for every
// routing answer in the fixtures folder, a controller with its journal on is
// started, given the answer, and fed fixes along the route's shape to the last
// stop, with stretches of ticks and motion samples without fixes, standing at
// every stop; then the stop queries, the journal, stop and free. A few calls
// without a controller and with wrong input go along.
//
// Every call the wrapper makes into the module is recorded with the exact text
// and numbers the library received and the exact text it answered, so that
// replay_native.py can make the same calls on the native library and compare
// the answers byte for byte. Along the way this checks the wrapper itself:
// the module exports the 29 functions of kelo.h, the wrapper has one method for
// each, and every text the library allocates is freed exactly once.
//
//   node drive_test.mjs WEB_DIR KELO_H FIXTURES_DIR TRANSCRIPT
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [webDir, header, fixturesDir, transcriptPath] = process.argv.slice(2);
if (!transcriptPath) {
  console.error('usage: node drive_test.mjs WEB_DIR KELO_H FIXTURES_DIR TRANSCRIPT');
  process.exit(2);
}

let failures = 0;
function check(ok, message) {
  if (ok) return;
  failures += 1;
  if (failures <= 20) console.error(`FAIL: ${message}`);
}

// ---- the exports as kelo.h declares them: result and argument kinds.
function kindOf(type) {
  const t = type.replace(/\s+/g, ' ').trim();
  const kinds = {
    'kelo_controller*': 'handle', 'const char*': 'text', 'char*': 'pointer', 'uint64_t': 'u64',
    'int64_t': 'i64', 'uint32_t': 'u32', 'double': 'f64', 'bool': 'bool', 'void': 'void',
  };
  if (!(t in kinds)) throw new Error(`kelo.h: a type this test does not know: ${t}`);
  return kinds[t];
}
// Without comments and preprocessor lines, on one line.
const declarations = readFileSync(header, 'utf8')
  .replace(/\/\*[\s\S]*?\*\//g, ' ')
  .replace(/^\s*#.*$/gm, ' ')
  .replace(/\s+/g, ' ');
const exports = new Map();
for (const d of declarations.matchAll(/KELO_API ([^;()]+?) ?\b(kelo_[a-z_]+)\(([^)]*)\) KELO_NOEXCEPT;/g)) {
  const params = d[3].trim() === 'void' ? [] : d[3].split(',').map((p) => {
    const m = p.trim().match(/^(.*?)\s*\b\w+$/);
    return kindOf(m[1]);
  });
  // What the function returns: a text to free, the static version text, a
  // handle, or nothing.
  const ret = { 'char*': 'text', 'const char*': 'static', 'kelo_controller*': 'handle', void: 'void' }[
    d[1].replace(/\s+/g, ' ').trim()];
  if (!ret) throw new Error(`kelo.h: a result type this test does not know: ${d[1]}`);
  exports.set(d[2], { params, ret });
}
check(exports.size === 29, `kelo.h declares ${exports.size} functions, not 29`);

const { Kelo, Controller } = await import(pathToFileURL(resolve(webDir, 'kelo.mjs')).href);
const kelo = await Kelo.load();
const m = kelo.module;

// ---- one method of the wrapper per export.
const camel = (name) => name.replace(/^kelo_/, '').replace(/_([a-z])/g, (_, c) => c.toUpperCase());
const onKelo = { kelo_version: 'version', kelo_new: 'newController', kelo_language_for: 'languageFor',
  kelo_route_parse: 'routeParse' };
for (const name of exports.keys()) {
  check(typeof m[`_${name}`] === 'function', `the module does not export ${name}`);
  if (name === 'kelo_free_string') continue;  // the wrapper frees every text itself
  if (name in onKelo) {
    check(typeof Kelo.prototype[onKelo[name]] === 'function', `Kelo has no ${onKelo[name]} for ${name}`);
  } else {
    check(typeof Controller.prototype[camel(name)] === 'function',
          `Controller has no ${camel(name)} for ${name}`);
  }
}

// ---- recording every call into the module, and the texts it hands out.
const strict = new TextDecoder('utf-8', { fatal: true });
function textAt(p) {
  if (p === 0) return null;
  const heap = m.HEAPU8;
  let end = p;
  while (heap[end] !== 0) end += 1;
  return strict.decode(heap.subarray(p, end));  // throws on bytes that are not UTF-8
}
const transcript = [];
const handles = new Map();  // module pointer -> number of the handle in the transcript
const outstanding = new Set();  // texts handed out and not freed yet
let texts = 0;
for (const [name, { params, ret }] of exports) {
  const key = `_${name}`;
  // The module's lazy export stubs put the bare function in place on their
  // first call; the spy puts itself back in front of it after every call.
  const call = (args) => {
    const r = spy.original(...args);
    m[key] = spy;
    return r;
  };
  const spy = function (...args) {
    if (name === 'kelo_free_string') {
      const p = args[0];
      check(p === 0 || outstanding.has(p), `kelo_free_string(${p}): not a text handed out, or freed twice`);
      outstanding.delete(p);
      return call(args);
    }
    const recorded = params.map((kind, i) => {
      const a = args[i];
      switch (kind) {
        case 'handle': return [kind, handles.has(a) ? handles.get(a) : null];
        case 'text': return [kind, textAt(a)];
        case 'u64': case 'i64': return [kind, a.toString()];
        case 'f64': return [kind, Number.isFinite(a) ? a : String(a)];
        case 'bool': return [kind, a !== 0];
        default: return [kind, a];
      }
    });
    const r = call(args);
    const entry = { call: name, ret, args: recorded };
    if (ret === 'text') {
      entry.result = textAt(r);
      if (r !== 0) {
        check(!outstanding.has(r), `${name} handed out a text that is still outstanding`);
        outstanding.add(r);
        texts += 1;
      }
    } else if (ret === 'static') {
      entry.result = textAt(r);
    } else if (ret === 'handle') {
      entry.result = r === 0 ? null : handles.size;
      if (r !== 0) handles.set(r, handles.size);
    } else if (name === 'kelo_free') {
      handles.delete(args[0]);
    }
    transcript.push(entry);
    return r;
  };
  spy.original = m[key];
  m[key] = spy;
}

// ---- the drives.
const json = (text) => JSON.parse(text);
const types = (text) => json(text).map((e) => e.type);

function drive(file) {
  const answer = readFileSync(join(fixturesDir, file), 'utf8');
  const parsed = json(kelo.routeParse(answer));
  const legs = parsed.legs.map((leg) => leg.shape);
  const stops = legs.map((shape, i) => ({ id: `s${i}`, at: { lng: shape.at(-1)[0], lat: shape.at(-1)[1] } }));
  const nav = kelo.newController({ share_speeds: true });
  nav.journal(true);
  const first = legs[0][0];
  const start = json(nav.start({ from: { lng: first[0], lat: first[1] }, stops }));
  const need = start.find((e) => e.type === 'need_route');
  const installed = types(nav.routeAnswer(need.id, answer));
  check(installed.includes('route'), `${file}: the answer installed no route`);

  let t = 1_700_000_000_000;
  let fixes = 0;
  let arrived = false;
  const seen = (text) => {
    if (text.includes('"state":"arrived"')) arrived = true;
  };
  const rad = Math.PI / 180;
  const metres = (a, b) => {
    const x = (b[0] - a[0]) * rad * Math.cos(((a[1] + b[1]) / 2) * rad);
    const y = (b[1] - a[1]) * rad;
    return Math.hypot(x, y) * 6371008.8;
  };
  legs.forEach((shape, leg) => {
    shape.forEach((point, i) => {
      const step = i ? metres(shape[i - 1], point) : 0;
      t += Math.round((step / 25) * 1000) + 1;
      fixes += 1;
      if (fixes % 400 === 200) {
        // No reception for a while: ticks and motion samples only.
        for (let k = 1; k <= 6; k += 1) {
          seen(nav.tick(t + 1000 * k));
          nav.motion(t + 1000 * k, 0.4, 0.1, null);
        }
        t += 6000;
        return;
      }
      nav.motion(t - 40, 0.0, 0.2, 0.0);
      const course = i ? Math.atan2(point[0] - shape[i - 1][0], point[1] - shape[i - 1][1]) / rad : null;
      seen(nav.update(t, point[0], point[1], 25 * (0.8 + 0.4 * ((i * 7) % 10) / 10),
                      course === null ? null : (course + 360) % 360, i % 5 ? 4.5 : null));
    });
    // Standing at the stop.
    const end = shape.at(-1);
    for (let k = 0; k < 6; k += 1) seen(nav.update((t += 1000), end[0], end[1], 0, null, 3));
    nav.stopStates();
    nav.stopsLeft();
  });
  check(arrived, `${file}: the drive did not arrive`);
  const journal = nav.journalTake();
  check(journal.split('\n').length > fixes, `${file}: the journal is short`);
  nav.stop();
  nav.free();
  check(nav.stop().includes('no controller'), `${file}: a freed controller still answers`);
  return fixes;
}

const fixtures = readdirSync(fixturesDir).filter((f) => f.endsWith('.json')).sort();
let fixes = 0;
for (const f of fixtures) fixes += drive(f);

// Calls without a controller, wrong input, the version and language choice.
check(kelo.version().split('.').length === 3, 'kelo_version is not MAJOR.MINOR.PATCH');
kelo.languageFor('de-AT');
kelo.languageFor(null);
kelo.routeParse('{"trip":');
check(kelo.newController('{"arrive_m":"far"}') === null, 'kelo_new accepted options that do not decode');
const nav = kelo.newController();
check(nav.start('{"from":').includes('"type":"error"'), 'broken start parameters gave no error');
nav.completeStop('ünïcödé');
nav.setAvoid(['tolls', 'ferries']);
nav.startFreeDrive();
nav.chooseAlternative(0);
nav.free();

check(outstanding.size === 0, `${outstanding.size} texts of the library were never freed`);
writeFileSync(transcriptPath, transcript.map((e) => JSON.stringify(e)).join('\n') + '\n');
if (failures) {
  if (failures > 20) console.error(`... ${failures} failures in all`);
  process.exit(1);
}
console.log(`${fixtures.length} drives (${fixes} fixes) through the WebAssembly build: ` +
            `${transcript.length} calls, ${texts} texts, each freed once`);
