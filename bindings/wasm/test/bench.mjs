// What the wrapper (kelo.mjs) adds to the module's own calls, side by side in
// one run: a fix on a route with 20 stops, and a routing answer of about 1 MB.
// "raw" calls the export with the text already in the module's memory and
// frees the result without reading it; "wrapper" is the method a host calls,
// with its checks, the text copied in (TextEncoder) and the result read out
// (TextDecoder). Medians of alternating rounds.
//
//   node bench.mjs WEB_DIR [ROUNDS]
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [webDir, roundsArg] = process.argv.slice(2);
if (!webDir) {
  console.error('usage: node bench.mjs WEB_DIR [ROUNDS]');
  process.exit(2);
}
const rounds = Number(roundsArg ?? 31);
const { Kelo } = await import(pathToFileURL(resolve(webDir, 'kelo.mjs')).href);
const kelo = await Kelo.load();
const m = kelo.module;

// ---- a synthetic tour: `legs` legs of `points` shape points each, going east
// with a wiggle, a maneuver every 40 points with its verbal texts.
function polyline6(points) {
  let out = '';
  let last = [0, 0];
  const put = (v) => {
    let x = v < 0 ? ~(v << 1) : v << 1;
    while (x >= 0x20) {
      out += String.fromCharCode((0x20 | (x & 0x1f)) + 63);
      x >>>= 5;
    }
    out += String.fromCharCode(x + 63);
  };
  for (const [lng, lat] of points) {
    const p = [Math.round(lat * 1e6), Math.round(lng * 1e6)];
    put(p[0] - last[0]);
    put(p[1] - last[1]);
    last = p;
  }
  return out;
}

function tour(legs, points) {
  const shapes = [];
  let lng = 13.0;
  for (let l = 0; l < legs; l += 1) {
    const shape = [];
    for (let i = 0; i < points; i += 1) {
      shape.push([lng, 52.0 + 0.0002 * Math.sin(i / 7)]);
      if (i < points - 1) lng += 0.0004;
    }
    shapes.push(shape);
  }
  const answerLegs = shapes.map((shape, l) => {
    const maneuvers = [];
    for (let b = 0; b < points - 1; b += 40) {
      const e = Math.min(b + 40, points - 1);
      const street = `Ostweg ${l}-${b}`;
      maneuvers.push({
        type: b === 0 ? 1 : 10, instruction: `Turn right onto ${street}.`,
        verbal_transition_alert_instruction: `Turn right onto ${street}.`,
        verbal_succinct_transition_instruction: 'Turn right.',
        verbal_pre_transition_instruction: `Turn right onto ${street}. Then keep straight.`,
        verbal_post_transition_instruction: 'Continue for 1 kilometer.',
        street_names: [street], bearing_before: 90, bearing_after: 92, time: (e - b) * 2.5,
        length: (e - b) * 0.027, cost: (e - b) * 3, begin_shape_index: b, end_shape_index: e,
        travel_mode: 'drive', travel_type: 'car',
      });
    }
    maneuvers.push({ type: 4, instruction: 'You have arrived.', time: 0, length: 0, begin_shape_index: points - 1,
                     end_shape_index: points - 1, travel_mode: 'drive', travel_type: 'car' });
    return { maneuvers, summary: { time: points * 2.5, length: points * 0.027 }, shape: polyline6(shape) };
  });
  const locations = [shapes[0][0], ...shapes.map((s) => s.at(-1))]
    .map(([x, y]) => ({ type: 'break', lat: y, lon: x }));
  const answer = JSON.stringify({
    trip: { locations, legs: answerLegs, summary: { time: legs * points * 2.5, length: legs * points * 0.027 },
            status_message: 'Found route between points', status: 0, units: 'kilometers', language: 'en-US' },
  });
  const start = JSON.stringify({ from: shapes[0][0], stops: shapes.map((s, i) => ({ id: `s${i}`, at: s.at(-1) })) });
  return { answer, start, shapes };
}

// ---- the raw side: texts written once into the module's memory.
const encoder = new TextEncoder();
function inMemory(text) {
  const bytes = encoder.encode(text);
  const p = m._malloc(bytes.length + 1);
  m.HEAPU8.set(bytes, p);
  m.HEAPU8[p + bytes.length] = 0;
  return p;
}
function rawController(startText, answerText) {
  const h = m._kelo_new(0);
  const s = inMemory(startText);
  m._kelo_free_string(m._kelo_start(h, s));
  m._free(s);
  if (answerText !== null) {
    const a = inMemory(answerText);
    m._kelo_free_string(m._kelo_route_answer(h, 1n, a));
    m._free(a);
  }
  return h;
}
function wrappedController(startText, answerText) {
  const nav = kelo.newController();
  nav.start(startText);
  if (answerText !== null) nav.routeAnswer(1, answerText);
  return nav;
}

const now = () => process.hrtime.bigint();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The fix: both controllers take the same fixes along the first leg.
function benchFix() {
  const { answer, start, shapes } = tour(20, 300);
  const fixes = shapes[0].slice(1, 281);
  const raw = rawController(start, answer);
  const nav = wrappedController(start, answer);
  const rawTimes = [];
  const wrapTimes = [];
  let t = 1_700_000_000_000;
  let bytes = 0;
  for (let r = 0; r < rounds * 2; r += 1) {
    // Back and forth along the leg: every round does the same work.
    const batch = r % 2 ? [...fixes].reverse() : fixes;
    const runRaw = () => {
      let tr = t;
      const t0 = now();
      for (const [lng, lat] of batch) m._kelo_free_string(m._kelo_update(raw, BigInt((tr += 1000)), lng, lat, 14, 90, 5));
      return [Number(now() - t0), tr];
    };
    const runWrapped = () => {
      let tw = t;
      const t0 = now();
      for (const [lng, lat] of batch) bytes = nav.update((tw += 1000), lng, lat, 14, 90, 5).length;
      return Number(now() - t0);
    };
    // Each goes first in every other round.
    let rawNs, tr, wrapNs;
    if (r % 4 < 2) {
      [rawNs, tr] = runRaw();
      wrapNs = runWrapped();
    } else {
      wrapNs = runWrapped();
      [rawNs, tr] = runRaw();
    }
    t = tr;
    if (r >= 2) {
      rawTimes.push(rawNs / batch.length);
      wrapTimes.push(wrapNs / batch.length);
    }
  }
  m._kelo_free(raw);
  nav.free();
  return { what: 'a fix, 20 stops', raw: median(rawTimes) / 1e3, wrapper: median(wrapTimes) / 1e3, unit: 'us',
           size: `${(bytes / 1024).toFixed(1)} KB out` };
}

// The answer: a fresh controller waiting for it each time.
function benchAnswer() {
  const { answer, start } = tour(20, 2400);
  const rawTimes = [];
  const wrapTimes = [];
  const text = inMemory(answer);
  let out = 0;
  for (let r = 0; r < rounds + 2; r += 1) {
    const h = rawController(start, null);
    const t0 = now();
    m._kelo_free_string(m._kelo_route_answer(h, 1n, text));
    const t1 = now();
    m._kelo_free(h);
    const nav = wrappedController(start, null);
    const t2 = now();
    out = nav.routeAnswer(1, answer).length;
    const t3 = now();
    nav.free();
    if (r >= 2) {
      rawTimes.push(Number(t1 - t0));
      wrapTimes.push(Number(t3 - t2));
    }
  }
  m._free(text);
  return { what: 'a routing answer', raw: median(rawTimes) / 1e6, wrapper: median(wrapTimes) / 1e6, unit: 'ms',
           size: `${(answer.length / 1e6).toFixed(2)} MB in, ${(out / 1e6).toFixed(2)} MB out` };
}

console.log('| call | size | raw WebAssembly | through kelo.mjs | added |');
console.log('|---|---|---:|---:|---:|');
for (const row of [benchFix(), benchAnswer()]) {
  const added = (row.wrapper / row.raw - 1) * 100;
  console.log(`| ${row.what} | ${row.size} | ${row.raw.toFixed(row.unit === 'us' ? 1 : 2)} ${row.unit} | ` +
              `${row.wrapper.toFixed(row.unit === 'us' ? 1 : 2)} ${row.unit} | ${added.toFixed(0)} % |`);
}
