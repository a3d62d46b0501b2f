// What a drive has shown so far, built from its steps (one command and the
// events it answered): the routes, where the vehicle was, what was said and
// where, reroutes, arrivals, and the latest progress. A live drive and a
// replayed journal feed the same steps.

const point = (p) => (p && Number.isFinite(p.lng) && Number.isFinite(p.lat) ? [p.lng, p.lat] : null);

export class Scene {
  // `continuous`: whether the controller runs with continuous stops (an
  // arrived stop then awaits its completion).
  constructor({ continuous = false } = {}) {
    this.continuous = continuous;
    this.reset();
  }

  reset() {
    this.routes = []; // every route event's { legs: [{ shape, maneuvers }], stops, length_m, time_s }
    this.fixes = []; // [lng, lat]
    this.snapped = [];
    this.estimated = [];
    this.said = []; // { time, at, kind, text, leg, maneuver }
    this.reroutes = []; // { time, at, reason }
    this.arrivals = []; // { time, at, id }
    this.requests = []; // { time, id, purpose, reason, answered }
    this.stops = new Map(); // id -> { id, at, state, eta_s }
    this.state = 'idle';
    this.arrived = null; // { time, id } once the run has arrived
    this.online = true;
    this.progress = null;
    this.position = null; // the last snapped or estimated position
    this.time = null;
    this.startTime = null;
    this.steps = 0;
    this.last = null; // the last step
    this.errors = [];
  }

  // Sets a stop's state as a command or an event tells it, until the next
  // progress event lists them all. A stop that is done or skipped has no
  // arrival time any more.
  setStopState(id, state) {
    const known = this.stops.get(id);
    if (!known) return;
    known.state = state;
    if (state === 'done' || state === 'skipped') known.eta_s = null;
  }

  get route() {
    return this.routes.length ? this.routes[this.routes.length - 1] : null;
  }

  // Where the vehicle is as the engine sees it (the last snapped or estimated
  // position), or the last fix.
  get here() {
    return this.position ?? (this.fixes.length ? this.fixes[this.fixes.length - 1] : null);
  }

  // The maneuver being driven to next and the distance to it.
  get next() {
    const pr = this.progress;
    const route = this.route;
    if (!pr || !route) return null;
    const leg = route.legs[pr.leg];
    if (!leg) return null;
    const m = leg.maneuvers[pr.maneuver + 1] ?? leg.maneuvers[pr.maneuver] ?? null;
    return { instruction: m ? m.instruction : '', distance_m: pr.to_next_maneuver_m };
  }

  // The road being driven: the engine's road name when it gives one (free
  // drive), else the street names of the maneuver being driven, which name
  // the road from its start to the next maneuver.
  get road() {
    const pr = this.progress;
    if (!pr) return null;
    if (pr.road_name) return pr.road_name;
    const m = this.route?.legs[pr.leg]?.maneuvers[pr.maneuver];
    const names = (m?.street_names ?? []).filter((n) => n !== '');
    return names.length ? names.join(' / ') : null;
  }

  apply(step) {
    this.steps += 1;
    this.last = step;
    if (step.time !== null && step.time !== undefined) {
      this.time = step.time;
      if (this.startTime === null) this.startTime = step.time;
    }
    const call = step.call;
    if (call.call === 'fix') {
      const p = point(call.fix.at);
      if (p) this.fixes.push(p);
    } else if (call.call === 'start') {
      this.stops.clear();
      for (const s of call.params?.stops ?? []) {
        this.stops.set(s.id, { id: s.id, at: point(s.at), state: 'pending', eta_s: null });
      }
    } else if (call.call === 'complete_stop' || call.call === 'skip_stop') {
      // The commands' effects on the stop itself; a stop that does not apply
      // is put right by the next progress event.
      const known = this.stops.get(call.id);
      if (known && known.state !== 'done' && known.state !== 'skipped') {
        this.setStopState(call.id, call.call === 'complete_stop' ? 'done' : 'skipped');
      }
    } else if (call.call === 'complete_stops') {
      for (const id of call.ids ?? []) {
        if (this.stops.get(id)?.state !== 'skipped') this.setStopState(id, 'done');
      }
    } else if (call.call === 'reopen_stop') {
      const known = this.stops.get(call.id);
      if (known && (known.state === 'done' || known.state === 'skipped')) this.setStopState(call.id, 'pending');
    } else if (call.call === 'route_answer' || call.call === 'route_failed') {
      const r = this.requests.find((q) => q.id === call.id);
      if (r) r.answered = call.call === 'route_answer' ? 'answered' : 'failed';
    }
    const events = step.events;
    for (const e of events) this.event(e);
  }

  event(e) {
    switch (e.type) {
      case 'state':
        this.state = e.state;
        if (e.state === 'arrived') {
          const last = this.arrivals[this.arrivals.length - 1];
          this.arrived = { time: this.time, id: last ? last.id : null };
        }
        break;
      case 'route': {
        const r = e.route;
        this.routes.push({
          legs: (r.legs ?? []).map((l) => ({ shape: l.shape ?? [], maneuvers: l.maneuvers ?? [] })),
          stops: r.stops ?? [],
          length_m: r.length_m,
          time_s: r.time_s,
          time: this.time,
        });
        for (const s of r.stops ?? []) {
          if (!this.stops.has(s.id)) {
            this.stops.set(s.id, { id: s.id, at: point(s.at), state: 'pending', eta_s: null });
          }
        }
        break;
      }
      case 'progress': {
        const pr = e.progress;
        this.progress = pr;
        const p = point(pr.snapped?.point);
        if (p) {
          (pr.estimated ? this.estimated : this.snapped).push(p);
          this.position = p;
        }
        for (const s of pr.stop_states ?? []) {
          const known = this.stops.get(s.id);
          if (known) known.state = s.state;
          else this.stops.set(s.id, { id: s.id, at: null, state: s.state, eta_s: null });
        }
        // The arrival times are for the ends of the current leg and the legs
        // after it; each leg ends at the route's stop of the same index, or,
        // when the route lists no stops, at the next stop not yet done.
        const listed = this.route?.stops ?? [];
        const ahead = listed.length
          ? listed.slice(pr.leg).map((s) => this.stops.get(s.id))
          : [...this.stops.values()].filter((s) => s.state !== 'done' && s.state !== 'skipped');
        for (const s of this.stops.values()) s.eta_s = null;
        (pr.stop_etas_s ?? []).forEach((eta, i) => {
          if (ahead[i] && ahead[i].state !== 'done' && ahead[i].state !== 'skipped') ahead[i].eta_s = eta;
        });
        break;
      }
      case 'announcement':
        this.said.push({ time: this.time, at: this.here, ...e.announcement });
        break;
      case 'reroute':
        this.reroutes.push({
          time: this.time,
          at: this.fixes.length ? this.fixes[this.fixes.length - 1] : this.here,
          reason: e.reason,
        });
        break;
      case 'arrive':
        this.arrivals.push({ time: this.time, at: this.here, id: e.stop ? e.stop.id : null });
        // Arriving completes the stop, or with continuous stops makes it
        // await completion; no progress event may follow the last arrival.
        if (e.stop) this.setStopState(e.stop.id, this.continuous ? 'awaiting' : 'done');
        break;
      case 'connection':
        this.online = e.online;
        break;
      case 'need_route':
        this.requests.push({ time: this.time, id: e.id, purpose: e.purpose, reason: e.reason, answered: null });
        break;
      case 'error':
        this.errors.push(e.message);
        break;
      default:
        break;
    }
  }
}
