// What the wrapper (kelo.mjs) refuses and keeps apart, through its public API:
// texts the library would read differently from the caller (a NUL inside, a
// lone surrogate), values the C call cannot take exactly, copies and stale
// references of a freed controller, and the module's memory limit, where every
// command answers "out of memory" and the controller stays usable.
//
//   node --expose-gc --test bindings/wasm/test/wrapper_test.mjs
//   with KELO_WASM_DIR (kelo.mjs and the module) and KELO_WASM_SMALL_DIR (the
//   same at a 48 MB memory limit) in the environment.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const fixtures = resolve(here, '../../../tests/data/fixtures');
const wasmDir = process.env.KELO_WASM_DIR;
const smallDir = process.env.KELO_WASM_SMALL_DIR;
assert.ok(wasmDir && smallDir, 'set KELO_WASM_DIR and KELO_WASM_SMALL_DIR');

const wrapper = (dir) => import(pathToFileURL(resolve(dir, 'kelo.mjs')).href);
const { Kelo, Controller, OUT_OF_MEMORY } = await wrapper(wasmDir);
const kelo = await Kelo.load();
const answer = readFileSync(join(fixtures, 'berlin_three_legs_no_maneuvers.json'), 'utf8');
const parsed = JSON.parse(kelo.routeParse(answer));
const stopsOf = (ids) => parsed.legs.map((leg, i) => ({ id: ids[i], at: leg.shape.at(-1) }));
const first = parsed.legs[0].shape[0];

// A controller guiding along the fixture with the given stop ids.
function guiding(ids, k = kelo) {
  const nav = k.newController();
  const need = JSON.parse(nav.start({ from: first, stops: stopsOf(ids) })).find((e) => e.type === 'need_route');
  assert.ok(JSON.parse(nav.routeAnswer(need.id, answer)).some((e) => e.type === 'route'));
  return nav;
}
const states = (nav) => Object.fromEntries(JSON.parse(nav.stopStates()).map((s) => [s.id, s.state]));

test('a NUL or a lone surrogate in a text is refused, not cut or paired', () => {
  const nav = guiding(['s1', 's1\u{10000}', 'end']);
  const before = states(nav);
  for (const id of ['s1\0junk', 's1\ud800', 's1\udc00', '\udc00\ud800']) {
    assert.throws(() => nav.skipStop(id), TypeError, JSON.stringify(id));
    assert.throws(() => nav.completeStop(id), TypeError);
    assert.throws(() => nav.reopenStop(id), TypeError);
  }
  assert.throws(() => nav.setStops(JSON.stringify(stopsOf(['a', 'b', 'c'])) + '\0garbage'), TypeError);
  assert.throws(() => nav.start('{"from":[13.4,52.5]}\0'), TypeError);
  assert.throws(() => kelo.languageFor('de\0-AT'), TypeError);
  assert.throws(() => kelo.newController('{"arrive_m":\ud83d}'), TypeError);
  assert.deepEqual(states(nav), before, 'a refused command changed the stops');

  // A text that is whole goes in exactly, astral characters included.
  assert.ok(nav.skipStop('s1\u{10000}').startsWith('['));
  assert.deepEqual(states(nav), { ...before, 's1\u{10000}': 'skipped' });
  assert.notEqual(before['s1\u{10000}'], 'skipped');
  nav.free();
});

test('texts come out whole at every length', () => {
  // The answer's length ends on every byte of a word in turn; an id of
  // non-ASCII characters goes in through the second encoding step.
  const nav = kelo.newController();
  for (let n = 0; n < 48; n += 1) {
    const ids = ['x'.repeat(n), `${'é'.repeat(n)}\u{1F697}`, 'end'];
    assert.ok(nav.start({ from: first, stops: stopsOf(ids) }).includes('need_route'));
    assert.deepEqual(JSON.parse(nav.stopStates()).map((s) => s.id), ids);
    assert.equal(kelo.languageFor('x'.repeat(n)).length > 0, true);
  }
  nav.free();
});

test('values the C call cannot take exactly are refused', () => {
  const nav = guiding(['a', 'b', 'c']);
  nav.journal(true);
  const journalled = nav.journalTake();
  const refused = [
    [() => nav.update(2n ** 70n, first[0], first[1], 10, 0, 5), RangeError],
    [() => nav.update(2n ** 64n, first[0], first[1], 10, 0, 5), RangeError],
    [() => nav.update(-(2n ** 63n) - 1n, first[0], first[1], 10, 0, 5), RangeError],
    [() => nav.update(1.5, first[0], first[1], 10, 0, 5), TypeError],
    [() => nav.update(2 ** 60, first[0], first[1], 10, 0, 5), TypeError],  // not a safe integer
    [() => nav.update('1700000000000', first[0], first[1], 10, 0, 5), TypeError],
    [() => nav.update(1, '13.4', first[1], 10, 0, 5), TypeError],
    [() => nav.update(1, first[0], null, 10, 0, 5), TypeError],
    [() => nav.update(1, first[0], first[1], '10', 0, 5), TypeError],
    [() => nav.tick(2n ** 63n), RangeError],
    [() => nav.tick(NaN), TypeError],
    [() => nav.motion(1, '0.1', 0, 0), TypeError],
    [() => nav.routeAnswer(-1, answer), RangeError],
    [() => nav.routeAnswer(2n ** 64n, answer), RangeError],
    [() => nav.routeFailed(1.5), TypeError],
    [() => nav.matchFailed(true), TypeError],
    [() => nav.chooseAlternative(2 ** 32), RangeError],
    [() => nav.chooseAlternative(-1), RangeError],
    [() => nav.chooseAlternative('0'), TypeError],
    [() => nav.journal('no'), TypeError],
    [() => nav.journal(1), TypeError],
    [() => nav.skipStop(5), TypeError],
    [() => nav.setStops(() => []), TypeError],
    [() => kelo.languageFor({ locale: 'de' }), TypeError],
  ];
  for (const [call, error] of refused) assert.throws(call, error, String(call));
  assert.equal(nav.journalTake(), '', 'a refused call reached the controller');

  // The ends of each range go through.
  assert.ok(nav.tick(-(2n ** 63n)).startsWith('['));
  assert.ok(nav.tick(2n ** 63n - 1n).startsWith('['));
  assert.ok(nav.routeFailed(2n ** 64n - 1n).startsWith('['));
  assert.ok(nav.update(2n ** 64n - 1n, first[0], first[1], null, undefined, null).startsWith('['));
  assert.ok(journalled.length > 0);
  nav.free();
});

test('a freed controller drives no other handle, and a copy drives none', () => {
  const old = guiding(['a', 'b', 'c']);
  const copy = Object.assign(Object.create(Controller.prototype), old);
  assert.throws(() => copy.skipStop('a'), TypeError);
  assert.throws(() => copy.free(), TypeError);
  assert.throws(() => new Controller(null, kelo, 8, 1), TypeError);
  old.free();
  old.free();  // twice: nothing

  // The next controllers may get the freed address; the old object commands
  // none of them.
  const fresh = [];
  for (let i = 0; i < 4; i += 1) fresh.push(guiding(['a', 'b', 'c']));
  const before = fresh.map(states);
  for (const call of [() => old.skipStop('a'), () => old.completeStops(['a', 'b']), () => old.stop(),
                      () => old.update(1, first[0], first[1], 5, 0, 5)]) {
    assert.equal(call(), '[{"message":"no controller","type":"error"}]');
  }
  old.journal(true);
  assert.equal(old.journalTake(), '');
  assert.equal(old.stopStates(), '[]');
  assert.deepEqual(fresh.map(states), before);
  fresh.forEach((nav) => nav.free());
});

// Fills the module's memory: blocks of 1 MB, then 4 KB, then 64 bytes until
// malloc answers NULL, smallest last.
function fill(m) {
  const blocks = [];
  for (const size of [1 << 20, 4096, 64]) {
    for (let p = m._malloc(size); p !== 0; p = m._malloc(size)) blocks.push(p);
  }
  return blocks;
}
const isOutOfMemory = (text) => text === OUT_OF_MEMORY;

test('at the memory limit every command answers "out of memory" and the controller stays usable', async () => {
  const small = await (await wrapper(smallDir)).Kelo.load();
  const m = small.module;
  const big = readFileSync(join(fixtures, 'new_york_long_miles.json'), 'utf8');
  const shape = JSON.parse(small.routeParse(big)).legs.flatMap((leg) => leg.shape);
  const nav = small.newController();
  const need = JSON.parse(nav.start({ from: shape[0], stops: [{ id: 'end', at: shape.at(-1) }] }))
    .find((e) => e.type === 'need_route');
  // The answers of the library itself, told from the wrapper's own refusals.
  let inside = 0;
  // (The module's export stub puts the bare function in its place on its
  // first call; the spy puts itself back.)
  const routeAnswer = m._kelo_route_answer;
  const spy = (...args) => {
    const p = routeAnswer(...args);
    m._kelo_route_answer = spy;
    if (p !== 0 && m.UTF8ToString(p).includes('out of memory')) inside += 1;
    return p;
  };
  m._kelo_route_answer = spy;

  // Nothing left: the text cannot even be copied in.
  const blocks = fill(m);
  assert.ok(blocks.length > 40);
  assert.equal(nav.routeAnswer(need.id, big), OUT_OF_MEMORY);
  assert.equal(small.newController(), null);

  // Memory given back a block at a time: each try fails whole or goes in;
  // none throws or aborts. (A try whose answer was taken but whose events
  // found no memory to be written answers "out of memory" too; the retry is
  // then stale and answers [], with the route in force.)
  let answered = null;
  while (answered === null && blocks.length) {
    m._free(blocks.pop());
    const text = nav.routeAnswer(need.id, big);
    if (!isOutOfMemory(text)) answered = JSON.parse(text);
  }
  assert.ok(Array.isArray(answered), 'the answer never went in');
  assert.ok(inside > 0, 'no answer ran out of memory inside the library');
  blocks.splice(0).forEach((p) => m._free(p));
  assert.ok(nav.update(1_700_000_000_000, ...shape[0], 12, null, 4).includes('"type":"progress"'),
            'no route in force');

  // Fixes at the limit: "out of memory" or the fix's events; then the drive
  // goes on to arrival with memory to spare.
  let t = 1_700_000_000_000;
  let arrived = false;
  const more = fill(m);
  let refused = 0;
  shape.forEach((point, i) => {
    t += 1000;
    const text = nav.update(t, point[0], point[1], 12, null, 4);
    if (i === 40) more.splice(0).forEach((p) => m._free(p));
    if (isOutOfMemory(text)) refused += 1;
    else arrived ||= text.includes('"state":"arrived"');
  });
  for (let k = 0; k < 5; k += 1) arrived ||= nav.update((t += 1000), ...shape.at(-1), 0, null, 3).includes('"arrived"');
  assert.ok(arrived, 'the drive did not arrive');
  assert.ok(refused > 0, 'no fix ran out of memory');

  // The module goes on: a new controller takes the same answer.
  const again = small.newController();
  const id = JSON.parse(again.start({ from: shape[0], stops: [{ id: 'end', at: shape.at(-1) }] }))
    .find((e) => e.type === 'need_route').id;
  assert.ok(JSON.parse(again.routeAnswer(id, big)).some((e) => e.type === 'route'));
  again.free();
  nav.free();
});

test('controllers dropped without free() are freed when collected', { skip: !globalThis.gc && 'needs --expose-gc' },
     async () => {
  // Each round leaves 40 controllers, each with its route, to the collector:
  // without their handles freed, the rounds would need ten times the 48 MB.
  const small = await (await wrapper(smallDir)).Kelo.load();
  const big = readFileSync(join(fixtures, 'new_york_long_miles.json'), 'utf8');
  const shape = JSON.parse(small.routeParse(big)).legs.flatMap((leg) => leg.shape);
  const params = { from: shape[0], stops: [{ id: 'end', at: shape.at(-1) }] };
  for (let round = 0; round < 60; round += 1) {
    for (let i = 0; i < 40; i += 1) {
      const nav = small.newController();
      assert.ok(nav, `round ${round}: no memory for a controller`);
      nav.start(params);
      assert.notEqual(nav.routeAnswer(1, big), OUT_OF_MEMORY, `round ${round}: out of memory`);
    }
    globalThis.gc();
    await new Promise((done) => setImmediate(done));
  }
});
