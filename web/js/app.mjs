// The playground page: drives a routing answer through the simulator, or
// steps through a journal, and shows what the engine said.
import { Engines, Drive } from './engine.mjs';
import { Scene } from './scene.mjs';
import { MapView } from './map.mjs';

const $ = (id) => document.getElementById(id);
const BUNDLED = 'gen/new_york_long_miles.json';
// Simulated seconds per real second.
const RATES = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000];
const RAW_LIMIT = 20000; // characters of the last command's events shown

const app = {
  engines: null,
  mode: 'none', // 'drive' or 'replay'
  answer: null, // { name, text }
  drive: null,
  journal: '', // the journal of the drive so far
  steps: [], // every step seen (a drive) or every step of the journal (a replay)
  at: 0, // replay: the next step to show
  clock: null, // replay: the journal time shown
  scene: new Scene(),
  world: null,
  playing: false,
  rate: RATES.indexOf(50),
  owed: 0,
  lastFrame: 0,
  shownSaid: 0,
  language: 'en-US',
  units: 'kilometers', // the answer's distance units: a drive's and its replay's
  errors: [],
};
// For the browser test and the curious: window.playground.
window.playground = app;

const map = new MapView($('map'));
app.map = map;
map.onDrawn = (d) => {
  $('drawn').textContent =
    `${d.routes} route(s), ${d.reroutes} reroute(s), ${d.said} announcement spot(s), ${d.fixes} fixes drawn`;
};

// ---- formatting

function clockText(ms) {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return '—';
  return new Date(ms).toISOString().slice(11, 19);
}

function durationText(s) {
  if (!Number.isFinite(s)) return '—';
  const t = Math.max(0, Math.round(s));
  const h = Math.floor(t / 3600);
  const m = Math.floor((t / 60) % 60);
  return h ? `${h} h ${String(m).padStart(2, '0')} min` : m ? `${m} min ${t % 60} s` : `${t} s`;
}

function distanceText(m) {
  if (!Number.isFinite(m)) return '—';
  if (app.units === 'miles') {
    const mi = m / 1609.344;
    return mi < 0.2 ? `${Math.round(m / 0.3048)} ft` : `${mi.toFixed(mi < 10 ? 1 : 0)} mi`;
  }
  return m < 1000 ? `${Math.round(m)} m` : `${(m / 1000).toFixed(m < 10000 ? 1 : 0)} km`;
}

function fail(message) {
  app.errors.push(message);
  $('errors').textContent = app.errors.join('\n');
}

// ---- loading

async function loadBundled() {
  const r = await fetch(BUNDLED);
  if (!r.ok) throw new Error(`cannot load ${BUNDLED}: ${r.status}`);
  openText('new_york_long_miles.json (bundled)', await r.text());
}

// A journal starts with a header line holding "journal" (and the options);
// anything else is taken for a routing answer.
function journalHeader(text) {
  const first = text.split('\n', 1)[0].trim();
  try {
    const v = JSON.parse(first);
    return v !== null && typeof v === 'object' && !Array.isArray(v) && 'journal' in v ? v : null;
  } catch {
    return null;
  }
}

const isJournal = (text) => journalHeader(text) !== null;

function openText(name, text) {
  if (!app.engines) {
    fail('the engine is still loading');
    return;
  }
  app.errors = [];
  $('errors').textContent = '';
  $('source').textContent = name;
  if (isJournal(text)) {
    startReplay(text);
  } else {
    app.answer = { name, text };
    startDrive();
  }
}

async function openFile(file) {
  openText(file.name, await file.text());
}

// ---- driving

function km(text) {
  const m = /^\s*(-?[\d.]+)\s*-\s*([\d.]+)\s*$/.exec(text);
  return m ? [[Number(m[1]), Number(m[2])]] : [];
}

function settingsFromForm() {
  const f = new FormData($('settings'));
  const n = (k) => Number(f.get(k) || 0);
  const detour = String(f.get('detour_km') || '').trim();
  return {
    speed_kmh: n('speed_kmh'),
    noise_m: n('noise_m'),
    seed: n('seed'),
    dwell_s: n('dwell_s'),
    tunnels: km(String(f.get('tunnel') || '')),
    offline: km(String(f.get('offline') || '')),
    detours: detour === '' ? [] : [{ at_km: Number(detour), side_m: n('detour_side_m') }],
    continuous: f.get('continuous') === 'on',
  };
}

function resetViews(continuous) {
  app.scene = new Scene({ continuous });
  app.steps = [];
  app.shownSaid = 0;
  app.owed = 0;
  app.at = 0;
  app.clock = null;
  app.journal = '';
  $('said').textContent = '';
  $('timeline').textContent = '';
  $('raw').textContent = '';
  $('last-call').textContent = '';
  map.fitted = false;
  // A new run is shown whole first; playing follows the vehicle again.
  map.follow = false;
  map.endCloseUp();
}

// The drive's settings checked against the route they are meant for, as
// kelo-sim checks its arguments: every distance must lie on it (a route's
// end within 50 m counts, as "km 327" on a route of 326.98 km). The text of
// the first setting off the route, or null.
function offRoute(settings, world) {
  const length = world?.length_m;
  if (!Number.isFinite(length)) return null;
  const on = (km) => km * 1000 >= 0 && km * 1000 <= length + 50;
  const len = `the route is ${(length / 1000).toFixed(1)} km long; change the drive's settings`;
  for (const [name, list] of [['tunnel', settings.tunnels], ['offline', settings.offline]]) {
    for (const [a, b] of list) {
      if (!on(a) || !on(b)) return `${name} ${a}-${b} km is not on the route: ${len}`;
    }
  }
  for (const d of settings.detours) {
    if (!(d.at_km >= 0 && d.at_km * 1000 < length)) return `detour at km ${d.at_km} is not on the route: ${len}`;
  }
  return null;
}

function startDrive() {
  if (!app.answer) return;
  app.errors = [];
  $('errors').textContent = '';
  app.drive?.free();
  app.drive = null;
  const settings = settingsFromForm();
  resetViews(settings.continuous);
  app.mode = 'drive';
  const drive = new Drive(app.engines, app.answer.text, settings, (step) => {
    app.steps.push(step);
    app.scene.apply(step);
    // The stop states as the library keeps them, after every command but the
    // last: ending guidance forgets them.
    if (step.call.call !== 'stop') {
      for (const s of drive.stopStates()) {
        const known = app.scene.stops.get(s.id);
        if (known) known.state = s.state;
      }
    }
  });
  const refused = drive.error || offRoute(settings, drive.world());
  if (refused) {
    fail(`${app.answer.name}: ${refused}`);
    drive.free();
    app.mode = 'none';
    render();
    return;
  }
  app.drive = drive;
  drive.begin();
  app.world = drive.world();
  app.units = app.world.units === 'miles' ? 'miles' : 'kilometers';
  app.language = app.steps.find((s) => s.call.call === 'start')?.call.params?.language ?? 'en-US';
  afterSteps();
}

function collect() {
  const d = app.drive;
  if (!d) return;
  app.journal += d.journal();
  const lines = d.timeline();
  if (lines) {
    const pre = $('timeline');
    pre.textContent = (pre.textContent + lines).slice(-30000);
    pre.scrollTop = pre.scrollHeight;
  }
  app.world = d.world();
}

function stopCommand(command, id) {
  if (app.mode !== 'drive' || !app.drive || app.drive.over) return;
  app.drive.stopCommand(command, id);
  afterSteps();
}

// ---- replaying

function startReplay(text) {
  app.drive?.free();
  app.drive = null;
  const header = journalHeader(text);
  resetViews(header?.options?.continuous === true);
  app.mode = 'replay';
  app.world = null;
  const r = app.engines.replay(text);
  if (r.error) {
    fail(`not a journal that replays: ${r.error}`);
    render();
    return;
  }
  app.steps = r.steps;
  // The distance units of the answer the journal holds, as the drive showed them.
  const answered = r.steps.find((s) => s.call.call === 'route_answer' && s.call.answer?.trip);
  app.units = answered?.call.answer.trip.units === 'miles' ? 'miles' : 'kilometers';
  const start = r.steps.find((s) => s.call.call === 'start');
  app.language = start?.call.params?.language ?? 'en-US';
  app.clock = r.steps.find((s) => s.time !== null)?.time ?? null;
  applyReplay(1);
}

// Shows the next `n` commands of the journal.
function applyReplay(n) {
  const end = Math.min(app.steps.length, app.at + n);
  for (; app.at < end; app.at += 1) app.scene.apply(app.steps[app.at]);
  if (app.scene.time !== null) app.clock = Math.max(app.clock ?? app.scene.time, app.scene.time);
  afterSteps();
}

// Shows the commands of the journal up to time `t`.
function replayUntil(t) {
  let n = 0;
  while (app.at + n < app.steps.length) {
    const time = app.steps[app.at + n].time;
    if (time !== null && time > t) break;
    n += 1;
  }
  if (n) applyReplay(n);
  app.clock = t;
}

const replayOver = () => app.at >= app.steps.length;

// ---- the player

function setPlaying(on) {
  app.playing = on;
  // Two heavy bars: the pause sign of its own (U+23F8) is in none of
  // Debian's default fonts and shows as a box.
  $('play').textContent = on ? '❚❚ pause' : '▶ play';
  if (on) {
    if ($('follow').checked) map.startFollowing();
    app.lastFrame = performance.now();
    requestAnimationFrame(frame);
  }
}

function over() {
  if (app.mode === 'drive') return !app.drive || app.drive.over;
  if (app.mode === 'replay') return replayOver();
  return true;
}

function frame(now) {
  if (!app.playing) return;
  const dt = Math.min(0.25, Math.max(0, (now - app.lastFrame) / 1000));
  app.lastFrame = now;
  app.owed += RATES[app.rate] * dt;
  const seconds = Math.floor(app.owed);
  app.owed -= seconds;
  if (seconds > 0) {
    try {
      if (app.mode === 'drive' && app.drive) {
        app.drive.advance(seconds);
        afterSteps();
      } else if (app.mode === 'replay') {
        // A journal without times moves on one command per second.
        if (app.clock !== null) replayUntil(app.clock + seconds * 1000);
        else applyReplay(seconds);
      }
    } catch (e) {
      fail(String(e && e.stack ? e.stack : e));
      setPlaying(false);
      return;
    }
  }
  if (over()) {
    setPlaying(false);
    showWhole();
    render();
    return;
  }
  requestAnimationFrame(frame);
}

// Once a run is over, the view shows it whole again.
function showWhole() {
  if (!map.follow) return;
  map.follow = false;
  map.endCloseUp();
  map.fit();
}

function stepOnce() {
  setPlaying(false);
  if (app.mode === 'drive' && app.drive) {
    app.drive.advance(1);
    afterSteps();
  } else if (app.mode === 'replay') {
    applyReplay(1);
  }
}

function toEnd() {
  setPlaying(false);
  if (app.mode === 'drive' && app.drive) {
    while (app.drive.advance(600)) collect();
    afterSteps();
  } else if (app.mode === 'replay') {
    applyReplay(app.steps.length);
  }
  showWhole();
}

// ---- the views

function afterSteps() {
  if (app.mode === 'drive') collect();
  render();
}

function speak(text) {
  if (!$('sound').checked || !('speechSynthesis' in window)) return;
  const u = new SpeechSynthesisUtterance(text);
  u.lang = app.language;
  window.speechSynthesis.speak(u);
}

function renderSaid() {
  const list = $('said');
  const said = app.scene.said;
  if (app.shownSaid > said.length) {
    list.textContent = '';
    app.shownSaid = 0;
  }
  for (const li of list.querySelectorAll('li.new')) li.classList.remove('new');
  const fresh = said.slice(app.shownSaid);
  for (const a of fresh) {
    const li = document.createElement('li');
    li.className = 'new';
    li.dataset.kind = a.kind;
    li.dataset.time = a.time ?? '';
    const kind = document.createElement('span');
    kind.className = 'kind';
    kind.textContent = `${clockText(a.time)} ${a.kind} `;
    const text = document.createElement('span');
    text.className = 'text';
    text.textContent = a.text;
    li.append(kind, text);
    list.append(li);
  }
  app.shownSaid = said.length;
  if (fresh.length) {
    list.scrollTop = list.scrollHeight;
    // At high rates only the latest is spoken, or the voice falls behind.
    if (RATES[app.rate] > 5 && 'speechSynthesis' in window) window.speechSynthesis.cancel();
    speak(fresh[fresh.length - 1].text);
  }
  $('said-count').textContent = `(${said.length})`;
}

// Rows are kept and updated in place, so that a button is not replaced
// between the press and the release of a click while the drive plays.
function renderStops() {
  const body = $('stops').tBodies[0];
  const live = app.mode === 'drive' && app.drive && !app.drive.over;
  const ids = [...app.scene.stops.keys()];
  if ([...body.rows].map((r) => r.dataset.id).join('\n') !== ids.join('\n')) {
    body.textContent = '';
    for (const id of ids) {
      const tr = body.insertRow();
      tr.dataset.id = id;
      tr.insertCell().textContent = id;
      tr.insertCell().className = 'state';
      tr.insertCell().className = 'eta';
      const td = tr.insertCell();
      for (const [command, label] of [['complete', '✓'], ['skip', 'skip'], ['reopen', 'reopen']]) {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = label;
        b.title = `${command} ${id}`;
        b.dataset.command = command;
        b.addEventListener('click', () => stopCommand(command, id));
        td.append(b);
      }
    }
  }
  for (const tr of body.rows) {
    const s = app.scene.stops.get(tr.dataset.id);
    const state = tr.cells[1];
    state.textContent = s.state;
    state.className = `state state-${s.state}`;
    const open = s.state !== 'done' && s.state !== 'skipped';
    tr.cells[2].textContent = open && s.eta_s !== null && app.scene.time !== null
      ? `${clockText(app.scene.time + s.eta_s * 1000)} (${durationText(s.eta_s)})`
      : '';
    for (const b of tr.cells[3].querySelectorAll('button')) b.disabled = !live;
  }
}

function renderRaw() {
  const last = app.scene.last;
  const pre = $('raw');
  if (!last) {
    pre.textContent = '';
    return;
  }
  $('last-call').textContent = `#${app.scene.steps}: ${last.call.call}`;
  const call = JSON.stringify(last.call);
  let events = last.text ?? 'null';
  if (events.length > RAW_LIMIT) events = `${events.slice(0, RAW_LIMIT)}… (${last.text.length} characters)`;
  pre.textContent = `${call}\n→ ${events}`;
  pre.dataset.text = last.text ?? '';
}

function render() {
  const s = app.scene;
  const pr = s.progress;
  const next = s.next;
  $('maneuver').textContent = next ? next.instruction || '(arrival)' : '—';
  $('to-maneuver').textContent = next ? distanceText(next.distance_m) : '—';
  $('left').textContent = pr ? `${distanceText(pr.run_left_m)}, ${durationText(pr.run_left_s)}` : '—';
  $('state').textContent = s.state;
  $('clock').textContent = s.time === null ? '—'
    : `${clockText(s.time)} (${durationText((s.time - s.startTime) / 1000)} in)`;
  const road = [s.road, Number.isFinite(pr?.speed_limit_kph) ? `limit ${pr.speed_limit_kph}` : null]
    .filter(Boolean).join(', ');
  $('road').textContent = road || '—';
  $('connection').textContent = s.online ? 'online' : 'offline';
  $('arrival').textContent = s.arrived
    ? `arrived at ${s.arrived.id ?? 'the end'}, ${clockText(s.arrived.time)} (${durationText((s.arrived.time - s.startTime) / 1000)} in)`
    : '';
  const extra = [];
  if (pr?.estimated) extra.push('position estimated (no fixes)');
  if (pr?.return_to_route) extra.push(`the route is ${distanceText(pr.return_to_route.distance_m)} away`);
  extra.push(`${s.reroutes.length} reroute(s)`);
  $('status-line').textContent = extra.join(' · ');
  $('rate').textContent = `×${RATES[app.rate]}`;
  $('mode').textContent = app.mode === 'replay'
    ? `replay: command ${app.at} of ${app.steps.length}${replayOver() ? ' (end)' : ''}`
    : app.mode === 'drive' ? `drive: ${app.steps.length} commands${app.drive?.over ? ' (over)' : ''}` : '';
  $('save-journal').disabled = app.mode !== 'drive';
  $('replay-drive').disabled = app.mode !== 'drive' || !app.journal;
  renderSaid();
  renderStops();
  renderRaw();
  map.show(s, app.world);
}

// ---- wiring

function download(name, text) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

function wire() {
  $('play').addEventListener('click', () => setPlaying(!app.playing && !over()));
  $('faster').addEventListener('click', () => {
    app.rate = Math.min(RATES.length - 1, app.rate + 1);
    render();
  });
  $('slower').addEventListener('click', () => {
    app.rate = Math.max(0, app.rate - 1);
    render();
  });
  $('step').addEventListener('click', stepOnce);
  $('to-end').addEventListener('click', toEnd);
  $('settings').addEventListener('submit', (e) => {
    e.preventDefault();
    setPlaying(false);
    startDrive();
  });
  $('bundled').addEventListener('click', () => {
    setPlaying(false);
    loadBundled().catch((e) => fail(String(e)));
  });
  $('file').addEventListener('change', (e) => {
    const f = e.target.files[0];
    e.target.value = '';
    if (f) {
      setPlaying(false);
      openFile(f).catch((err) => fail(String(err)));
    }
  });
  $('save-journal').addEventListener('click', () => {
    collect();
    download('drive.journal', app.journal);
  });
  $('replay-drive').addEventListener('click', () => {
    setPlaying(false);
    collect();
    $('source').textContent = `${app.answer?.name ?? 'drive'}: journal`;
    startReplay(app.journal);
  });
  $('zoom-in').addEventListener('click', () => map.zoomAt(1.5));
  $('zoom-out').addEventListener('click', () => map.zoomAt(1 / 1.5));
  $('zoom-fit').addEventListener('click', () => {
    $('follow').checked = false;
    map.follow = false;
    map.endCloseUp();
    map.fit();
  });
  $('follow').addEventListener('change', (e) => {
    if (e.target.checked) map.startFollowing();
    else {
      map.follow = false;
      map.endCloseUp();
      map.changed();
    }
  });
  map.onFollow = (on) => {
    $('follow').checked = on;
  };
  const drop = $('drop');
  window.addEventListener('dragover', (e) => {
    e.preventDefault();
    drop.hidden = false;
  });
  window.addEventListener('dragleave', (e) => {
    if (e.relatedTarget === null) drop.hidden = true;
  });
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.hidden = true;
    const f = e.dataTransfer.files[0];
    if (f) {
      setPlaying(false);
      openFile(f).catch((err) => fail(String(err)));
    }
  });
}

async function main() {
  wire();
  app.engines = await Engines.load();
  $('version').textContent = `engine ${app.engines.version()}`;
  await loadBundled();
  document.body.dataset.ready = 'true';
}

main().catch((e) => fail(String(e && e.stack ? e.stack : e)));
