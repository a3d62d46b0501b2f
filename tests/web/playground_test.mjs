// The web playground in a real browser: headless Chromium (Debian's package)
// driven with puppeteer-core. It checks what a person would see.
//
//   node playground_test.mjs URL NATIVE_TOOLS_DIR OUT_DIR
//
// URL serves web/ (./scripts/web --test starts the server); NATIVE_TOOLS_DIR
// holds the native kelo-sim and kelo-replay; OUT_DIR receives the screenshots
// and the journal the test records.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const [url, tools, out] = process.argv.slice(2);
if (!url || !tools || !out) {
  console.error('usage: node playground_test.mjs URL NATIVE_TOOLS_DIR OUT_DIR');
  process.exit(2);
}
mkdirSync(out, { recursive: true });
const fixtures = fileURLToPath(new URL('../data/fixtures/', import.meta.url));

// The drive the page starts with (the form's defaults), as kelo-sim options.
const DRIVE = ['--tunnel', '2.7-4.7', '--detour', '20', '--offline', '19.9-20.3', '--noise', '4', '--seed', '3'];
const run = (tool, args) =>
  execFileSync(path.join(tools, tool), args, { encoding: 'utf8', maxBuffer: 1 << 30 });
const lines = (text) => text.split('\n').filter((l) => l !== '');

// Every web text is the native one, byte for byte: the engine and the
// simulator compute the same bits in WebAssembly as natively.
function sameEvents(web, native, what) {
  assert.equal(web.length, native.length, `${what}: ${web.length} commands, natively ${native.length}`);
  const i = web.findIndex((t, k) => t !== native[k]);
  assert.equal(i, -1, `${what}: command ${i} differs\n web:    ${web[i]?.slice(0, 400)}\n native: ${native[i]?.slice(0, 400)}`);
}

const failures = [];
async function check(name, fn) {
  const t0 = Date.now();
  try {
    await fn();
    console.log(`ok   ${name} (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
  } catch (e) {
    failures.push(name);
    console.log(`FAIL ${name}\n${e && e.stack ? e.stack : e}`);
  }
}

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--window-size=1400,900'],
  defaultViewport: { width: 1400, height: 900 },
});

// A fresh page with the bundled answer loaded; every console error and
// uncaught exception is kept in `problems`.
async function openPage() {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="true"]', { timeout: 60000 });
  return { page, problems };
}

const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
const stopStates = (page) =>
  page.$$eval('#stops tbody tr', (rows) =>
    rows.map((r) => [r.dataset.id, r.querySelector('td.state').textContent]));

// Plays at the highest rate until the page says the run is over.
async function playToEnd(page, timeout = 300000) {
  while ((await page.$eval('#faster', (b) => {
    const before = document.getElementById('rate').textContent;
    b.click();
    return document.getElementById('rate').textContent !== before;
  }))) {
    // faster until it goes no faster
  }
  await page.click('#play');
  await page.waitForFunction(
    () => / \((over|end)\)$/.test(document.getElementById('mode').textContent),
    { timeout, polling: 200 });
}

// What the map drew last, once it has drawn the page's latest state.
async function drawnOnMap(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return page.evaluate(() => window.playground.map.drawn);
}

const journalPath = path.join(out, 'drive.journal');
run('kelo-sim', [...DRIVE, '--journal', journalPath]);
const native = lines(run('kelo-sim', [...DRIVE, '--json']));
// kelo-replay prints each command's name, a tab, then its events.
const replayed = lines(run('kelo-replay', [journalPath])).map((l) => l.slice(l.indexOf('\t') + 1));

await check('the bundled drive plays to arrival, with every stop done and the reroute drawn', async () => {
  const { page, problems } = await openPage();
  assert.match(await text(page, '#source'), /new_york_long_miles\.json/);
  const stopsBefore = await stopStates(page);
  assert.deepEqual(stopsBefore, [['end', 'pending']]);
  await playToEnd(page);
  await page.screenshot({ path: path.join(out, 'drive.png') });

  assert.match(await text(page, '#arrival'), /^arrived at end/);
  const stops = await stopStates(page);
  assert.deepEqual(stops, stopsBefore.map(([id]) => [id, 'done']));
  const drawn = await drawnOnMap(page);
  assert.ok(drawn.reroutes >= 1, `reroutes drawn: ${JSON.stringify(drawn)}`);
  assert.ok(drawn.routes >= 2, `routes drawn: ${JSON.stringify(drawn)}`);
  assert.ok(drawn.said >= 1 && drawn.fixes >= 1 && drawn.estimated >= 1, JSON.stringify(drawn));
  assert.equal(drawn.stops, stops.length);
  assert.match(await text(page, '#drawn'), /[1-9]\d* reroute\(s\)/);
  assert.deepEqual(problems, []);

  // Announcements are listed in the order the engine gave them, with their
  // times never going back, and they are the same as the native simulator's
  // for the same drive: the same simulator and engine, compiled for the web.
  const listed = await page.$$eval('#said li', (items) =>
    items.map((li) => ({ kind: li.dataset.kind, time: Number(li.dataset.time),
                         text: li.querySelector('.text').textContent })));
  const given = await page.evaluate(() =>
    window.playground.steps.flatMap((s) => s.events.filter((e) => e.type === 'announcement'))
      .map((e) => ({ kind: e.announcement.kind, text: e.announcement.text })));
  assert.ok(listed.length > 10, `announcements listed: ${listed.length}`);
  assert.deepEqual(listed.map(({ kind, text: t }) => ({ kind, text: t })), given);
  listed.forEach((a, i) => assert.ok(i === 0 || a.time >= listed[i - 1].time, `announcement ${i} goes back`));
  const nativeSaid = native.flatMap((l) => JSON.parse(l).filter((e) => e.type === 'announcement'))
    .map((e) => ({ kind: e.announcement.kind, text: e.announcement.text }));
  assert.deepEqual(given, nativeSaid);

  // Every command's answer is the native drive's.
  sameEvents(await page.evaluate(() => window.playground.steps.map((s) => s.text)), native,
    'the drive against kelo-sim --json');
  await page.close();
});

await check('stops are skipped, reopened and completed from the panel while driving', async () => {
  const { page, problems } = await openPage();
  await (await page.$('#file')).uploadFile(path.join(fixtures, 'berlin_three_legs_no_maneuvers.json'));
  await page.waitForFunction(() => document.getElementById('source').textContent.startsWith('berlin'));
  for (let i = 0; i < 5; i += 1) await page.click('#step');
  const stateOf = async (id) => Object.fromEntries(await stopStates(page))[id];
  const press = (id, command) =>
    page.$eval(`#stops tr[data-id="${id}"] button[data-command="${command}"]`, (b) => b.click());
  assert.deepEqual((await stopStates(page)).map(([id]) => id), ['stop-1', 'stop-2', 'end']);

  await press('stop-1', 'skip');
  assert.equal(await stateOf('stop-1'), 'skipped');
  await page.click('#step');
  await press('stop-1', 'reopen');
  assert.equal(await stateOf('stop-1'), 'pending');
  await press('stop-2', 'complete');
  assert.equal(await stateOf('stop-2'), 'done');
  await press('stop-2', 'reopen');
  assert.equal(await stateOf('stop-2'), 'pending');
  const timeline = await text(page, '#timeline');
  for (const line of [/\* skip +stop stop-1/, /\* reopen +stop stop-1/, /\* complete +stop stop-2/]) {
    assert.match(timeline, line);
  }
  const calls = await page.evaluate(() => window.playground.steps.map((s) => s.call.call));
  for (const call of ['skip_stop', 'reopen_stop', 'complete_stop']) assert.ok(calls.includes(call), call);

  // Driven on to the end, every stop is reached and done.
  await playToEnd(page);
  assert.deepEqual(await stopStates(page), [['stop-1', 'done'], ['stop-2', 'done'], ['end', 'done']]);
  assert.match(await text(page, '#arrival'), /^arrived at end/);
  const buttons = await page.$$eval('#stops button', (bs) => bs.map((b) => b.disabled));
  assert.ok(buttons.every((d) => d), 'the stop buttons are off once the drive is over');
  assert.deepEqual(problems, []);
  await page.close();
});

await check('a journal recorded by kelo-sim replays with the events kelo-replay prints', async () => {
  const { page, problems } = await openPage();
  const input = await page.$('#file');
  await input.uploadFile(journalPath);
  await page.waitForFunction(() => document.getElementById('mode').textContent.startsWith('replay'));
  assert.match(await text(page, '#mode'), new RegExp(`^replay: command 1 of ${replayed.length}$`));

  // Stepping shows each command's events as they were answered.
  for (let i = 0; i < 4; i += 1) {
    assert.equal(await page.$eval('#raw', (e) => e.dataset.text), replayed[i], `command ${i}`);
    await page.click('#step');
  }
  await playToEnd(page);
  await page.screenshot({ path: path.join(out, 'replay.png') });
  sameEvents(await page.evaluate(() => window.playground.steps.map((s) => s.text)), replayed,
    'the replay against kelo-replay');
  assert.equal(await page.$eval('#raw', (e) => e.dataset.text), replayed[replayed.length - 1]);
  assert.match(await text(page, '#arrival'), /^arrived at end/);
  const said = await page.$$eval('#said li', (items) => items.length);
  const saidNative = replayed.flatMap((l) => JSON.parse(l)).filter((e) => e.type === 'announcement').length;
  assert.equal(said, saidNative);
  assert.ok((await drawnOnMap(page)).reroutes >= 1);
  assert.deepEqual(problems, []);
  await page.close();
});

await check('a file that is neither an answer nor a journal is refused with a message', async () => {
  const { page } = await openPage();
  const bad = path.join(out, 'not-an-answer.json');
  writeFileSync(bad, '{"hello": 1}');
  await (await page.$('#file')).uploadFile(bad);
  await page.waitForFunction(() => document.getElementById('errors').textContent !== '');
  assert.equal(await text(page, '#errors'), 'not-an-answer.json: no legs');
  await page.close();
});

await browser.close();
console.log(`screenshots: ${out}/drive.png, ${out}/replay.png`);
if (failures.length) {
  console.log(`${failures.length} check(s) failed`);
  process.exit(1);
}
console.log('all checks passed');
