// The drive on a canvas: the routes, the fixes, snapped and estimated
// positions, reroutes, the places announcements were spoken, the stops, and
// the simulator's tunnels and detours. Drag to pan, wheel to zoom.

const STOP_COLORS = {
  pending: '#6b7280',
  approaching: '#d97706',
  awaiting: '#2563eb',
  done: '#16a34a',
  skipped: '#9ca3af',
};
const LEG_COLORS = ['#2563eb', '#7c3aed', '#0891b2', '#c026d3', '#0d9488'];
// Metres per degree of latitude on the engine's sphere.
const M_PER_DEG = (12742017.6 / 2) * (Math.PI / 180);
// Following the vehicle, the view spans about this many metres: streets and
// the fixes on them can be told apart.
const FOLLOW_SPAN_M = 3000;
// A tunnel or detour gets a close-up of its own while the vehicle is within
// this many metres of it.
const CLOSE_UP_MARGIN_M = 400;

export class MapView {
  constructor(canvas) {
    this.canvas = canvas;
    this.ctx = canvas.getContext('2d');
    this.scale = 1; // pixels per projected unit
    this.cx = 0; // projected centre
    this.cy = 0;
    this.lat0 = 0;
    this.follow = false;
    this.onFollow = null; // called with false when a drag ends following
    this.closeUp = null; // the tunnel or detour shown close up while following
    this.followScale = null; // the scale to come back to after a close-up
    this.drawn = {};
    this.scene = null;
    this.world = null;
    this.fitted = false;
    this.fittedRoute = false;
    this.pending = false;
    this.onDrawn = null; // called with the counts of what was drawn
    this.attach();
  }

  // Longitude and latitude on a plane: degrees, longitudes shrunk by the
  // cosine of a middle latitude so that a small area keeps its shape.
  project([lng, lat]) {
    return [lng * Math.cos((this.lat0 * Math.PI) / 180), -lat];
  }

  toScreen(p) {
    const [x, y] = this.project(p);
    const w = this.canvas.width;
    const h = this.canvas.height;
    return [(x - this.cx) * this.scale + w / 2, (y - this.cy) * this.scale + h / 2];
  }

  attach() {
    let drag = null;
    const c = this.canvas;
    c.addEventListener('pointerdown', (e) => {
      drag = { x: e.clientX, y: e.clientY };
      c.setPointerCapture(e.pointerId);
    });
    c.addEventListener('pointermove', (e) => {
      if (!drag) return;
      const ratio = c.width / c.clientWidth;
      this.cx -= ((e.clientX - drag.x) * ratio) / this.scale;
      this.cy -= ((e.clientY - drag.y) * ratio) / this.scale;
      drag = { x: e.clientX, y: e.clientY };
      if (this.follow) {
        this.follow = false;
        this.endCloseUp();
        this.onFollow?.(false);
      }
      this.changed();
    });
    c.addEventListener('pointerup', () => {
      drag = null;
    });
    c.addEventListener('wheel', (e) => {
      e.preventDefault();
      const r = c.getBoundingClientRect();
      const ratio = c.width / c.clientWidth;
      this.zoomAt(Math.exp(-e.deltaY * 0.0015), (e.clientX - r.left) * ratio, (e.clientY - r.top) * ratio);
    }, { passive: false });
    new ResizeObserver(() => this.changed()).observe(c);
  }

  // Zooms by `factor` keeping the screen point (sx, sy) in place.
  zoomAt(factor, sx = this.canvas.width / 2, sy = this.canvas.height / 2) {
    const w = this.canvas.width;
    const h = this.canvas.height;
    const px = (sx - w / 2) / this.scale + this.cx;
    const py = (sy - h / 2) / this.scale + this.cy;
    this.scale = Math.min(Math.max(this.scale * factor, 1e-2), 1e8);
    this.cx = px - (sx - w / 2) / this.scale;
    this.cy = py - (sy - h / 2) / this.scale;
    this.changed();
  }

  // Follows the vehicle: street level when the view is farther out.
  startFollowing() {
    this.follow = true;
    const span = Math.min(this.canvas.width, this.canvas.height) / this.scale; // degrees
    const spanAt = (m) => m / M_PER_DEG;
    if (span > spanAt(2 * FOLLOW_SPAN_M)) this.scale = Math.min(this.canvas.width, this.canvas.height) / spanAt(FOLLOW_SPAN_M);
    this.changed();
  }

  endCloseUp() {
    if (this.closeUp && this.followScale !== null) this.scale = this.followScale;
    this.closeUp = null;
    this.followScale = null;
  }

  // The tunnel or detour of the simulated world the position is near, or null.
  incidentNear(here) {
    const margin = CLOSE_UP_MARGIN_M / M_PER_DEG;
    const cos = Math.cos((here[1] * Math.PI) / 180);
    for (const inc of this.world?.incidents ?? []) {
      const near = inc.points.some(
        ([lng, lat]) => Math.abs(lat - here[1]) < margin && Math.abs((lng - here[0]) * cos) < margin);
      if (near) return inc;
    }
    return null;
  }

  // Centres the view on the vehicle, or frames the tunnel or detour it is at
  // (with the vehicle), as the drive's SVG picture has close-ups of them.
  followTo(here) {
    const inc = this.incidentNear(here);
    if (!inc) {
      this.endCloseUp();
      [this.cx, this.cy] = this.project(here);
      return;
    }
    if (this.closeUp !== inc) {
      if (this.closeUp === null) this.followScale = this.scale;
      this.closeUp = inc;
    }
    let [x0, y0, x1, y1] = [Infinity, Infinity, -Infinity, -Infinity];
    for (const p of [...inc.points, here]) {
      const [x, y] = this.project(p);
      x0 = Math.min(x0, x); x1 = Math.max(x1, x);
      y0 = Math.min(y0, y); y1 = Math.max(y1, y);
    }
    const pad = (2 * CLOSE_UP_MARGIN_M) / M_PER_DEG;
    this.cx = (x0 + x1) / 2;
    this.cy = (y0 + y1) / 2;
    this.scale = Math.min(this.canvas.width / (x1 - x0 + pad), this.canvas.height / (y1 - y0 + pad));
  }

  // Shows every point of the first route (or the stops) whole.
  fit() {
    const pts = [];
    const route = this.scene?.routes[0];
    if (route) for (const l of route.legs) pts.push(...l.shape);
    for (const s of this.world?.stops ?? []) pts.push(s.at);
    for (const s of this.scene?.stops.values() ?? []) if (s.at) pts.push(s.at);
    for (const p of this.scene?.fixes ?? []) pts.push(p);
    if (!pts.length) return false;
    this.lat0 = pts.reduce((a, p) => a + p[1], 0) / pts.length;
    let [x0, y0, x1, y1] = [Infinity, Infinity, -Infinity, -Infinity];
    for (const p of pts) {
      const [x, y] = this.project(p);
      x0 = Math.min(x0, x); x1 = Math.max(x1, x);
      y0 = Math.min(y0, y); y1 = Math.max(y1, y);
    }
    this.cx = (x0 + x1) / 2;
    this.cy = (y0 + y1) / 2;
    const span = Math.max(x1 - x0, y1 - y0, 1e-4);
    this.scale = (0.9 * Math.min(this.canvas.width, this.canvas.height)) / span;
    this.fitted = true;
    this.fittedRoute = Boolean(route);
    this.changed();
    return true;
  }

  show(scene, world) {
    this.scene = scene;
    this.world = world;
    // Fitted before the first route came (a journal's first command), the
    // view fits again once it is there.
    if (!this.fitted || (!this.fittedRoute && scene.routes.length)) this.fit();
    this.changed();
  }

  // Redraws once before the next frame.
  changed() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
      this.pending = false;
      this.draw();
    });
  }

  line(points, style, width, dash = []) {
    if (points.length < 2) return 0;
    const ctx = this.ctx;
    ctx.beginPath();
    points.forEach((p, i) => {
      const [x, y] = this.toScreen(p);
      if (i === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    });
    ctx.strokeStyle = style;
    ctx.lineWidth = width;
    ctx.setLineDash(dash);
    ctx.stroke();
    ctx.setLineDash([]);
    return 1;
  }

  dots(points, style, size) {
    const ctx = this.ctx;
    ctx.fillStyle = style;
    const w = this.canvas.width;
    const h = this.canvas.height;
    let n = 0;
    for (const p of points) {
      const [x, y] = this.toScreen(p);
      if (x < -size || y < -size || x > w + size || y > h + size) continue;
      ctx.fillRect(x - size / 2, y - size / 2, size, size);
      n += 1;
    }
    return n;
  }

  draw() {
    const c = this.canvas;
    const dpr = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(c.clientWidth * dpr));
    const h = Math.max(1, Math.round(c.clientHeight * dpr));
    if (c.width !== w || c.height !== h) {
      c.width = w;
      c.height = h;
      if (!this.fitted) this.fit();
    }
    const ctx = this.ctx;
    ctx.fillStyle = '#f8fafc';
    ctx.fillRect(0, 0, w, h);
    const s = this.scene;
    const drawn = { routes: 0, legs: 0, fixes: 0, snapped: 0, estimated: 0, said: 0, reroutes: 0, stops: 0, incidents: 0 };
    this.drawn = drawn;
    if (!s) {
      this.onDrawn?.(drawn);
      return;
    }
    if (this.follow && s.here) this.followTo(s.here);
    drawn.closeUp = this.follow ? (this.closeUp?.label ?? null) : null;
    const px = dpr;

    // Earlier routes faintly, the route followed now in colour, leg by leg.
    s.routes.forEach((r, i) => {
      const current = i === s.routes.length - 1;
      r.legs.forEach((leg, j) => {
        // Light enough for the dots on it to show.
        ctx.globalAlpha = current ? 0.45 : 1;
        const style = current ? LEG_COLORS[j % LEG_COLORS.length] : '#cbd5e1';
        drawn.legs += this.line(leg.shape, style, (current ? 6 : 2) * px, current ? [] : [6 * px, 4 * px]);
        ctx.globalAlpha = 1;
      });
      drawn.routes += 1;
    });
    // The simulated world: tunnels and detours.
    for (const inc of this.world?.incidents ?? []) {
      drawn.incidents += this.line(inc.points, inc.label === 'tunnel' ? '#111827' : '#ea580c', 3 * px, [4 * px, 3 * px]);
    }
    drawn.fixes = this.dots(s.fixes, '#334155', 3.5 * px);
    drawn.snapped = this.dots(s.snapped, '#60a5fa', 2 * px);
    drawn.estimated = this.dots(s.estimated, '#c026d3', 4 * px);

    // Where each announcement was spoken: a small yellow diamond.
    ctx.fillStyle = '#eab308';
    ctx.strokeStyle = '#713f12';
    ctx.lineWidth = px;
    for (const a of s.said) {
      if (!a.at) continue;
      const [x, y] = this.toScreen(a.at);
      const r = 5 * px;
      ctx.beginPath();
      ctx.moveTo(x, y - r); ctx.lineTo(x + r, y); ctx.lineTo(x, y + r); ctx.lineTo(x - r, y);
      ctx.closePath();
      ctx.fill();
      ctx.stroke();
      drawn.said += 1;
    }
    // Reroutes: a red ring with an R.
    ctx.font = `bold ${11 * px}px sans-serif`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    for (const r of s.reroutes) {
      if (!r.at) continue;
      const [x, y] = this.toScreen(r.at);
      ctx.beginPath();
      ctx.arc(x, y, 9 * px, 0, 2 * Math.PI);
      ctx.fillStyle = '#fee2e2';
      ctx.fill();
      ctx.strokeStyle = '#dc2626';
      ctx.lineWidth = 2.5 * px;
      ctx.stroke();
      ctx.fillStyle = '#dc2626';
      ctx.fillText('R', x, y);
      drawn.reroutes += 1;
    }
    // Stops, coloured by state.
    for (const stop of s.stops.values()) {
      if (!stop.at) continue;
      const [x, y] = this.toScreen(stop.at);
      ctx.beginPath();
      ctx.arc(x, y, 8 * px, 0, 2 * Math.PI);
      ctx.fillStyle = STOP_COLORS[stop.state] ?? '#6b7280';
      ctx.fill();
      ctx.strokeStyle = '#fff';
      ctx.lineWidth = 2 * px;
      ctx.stroke();
      ctx.fillStyle = '#111827';
      ctx.textAlign = 'left';
      ctx.fillText(`${stop.id} (${stop.state})`, x + 11 * px, y);
      drawn.stops += 1;
    }
    // The vehicle.
    if (s.here) {
      const [x, y] = this.toScreen(s.here);
      ctx.beginPath();
      ctx.arc(x, y, 7 * px, 0, 2 * Math.PI);
      ctx.fillStyle = s.progress?.estimated ? '#a21caf' : '#1d4ed8';
      ctx.fill();
      ctx.strokeStyle = '#fff';
      ctx.lineWidth = 3 * px;
      ctx.stroke();
    }
    this.onDrawn?.(drawn);
  }
}
