#include "svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kelo::sim {

namespace {

// Colours of the layers, shared by the maps and the legend.
constexpr const char* kRoute = "#8fb0d9";
constexpr const char* kRouteOdd = "#b7cde8";
constexpr const char* kNewRoute = "#7b3294";
constexpr const char* kTunnel = "#4d4d4d";
constexpr const char* kFix = "#404040";
constexpr const char* kSnapped = "#1a9850";
constexpr const char* kEstimated = "#e6550d";
constexpr const char* kAlert = "#fee08b";
constexpr const char* kPre = "#fdb863";
constexpr const char* kPost = "#e08214";
constexpr const char* kReroute = "#c51b7d";
constexpr const char* kStop = "#d62728";
constexpr const char* kStart = "#2ca02c";
constexpr const char* kOffline = "#d73027";
constexpr const char* kOnline = "#1a9850";

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", std::isfinite(v) ? v : 0.0);
  return buf;
}

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// At most n characters (counting UTF-8 sequences as one), with an ellipsis.
std::string shorten(const std::string& s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (++chars > n) return s.substr(0, i) + "\u2026";
  }
  return s;
}

struct Box {
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();
  bool empty() const { return !(x1 >= x0 && y1 >= y0); }
  void add(Flat f) {
    if (!std::isfinite(f.x) || !std::isfinite(f.y)) return;
    x0 = std::min(x0, f.x);
    y0 = std::min(y0, f.y);
    x1 = std::max(x1, f.x);
    y1 = std::max(y1, f.y);
  }
  double extent() const { return std::max(x1 - x0, y1 - y0); }
  bool overlaps(const Box& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
  Box padded(double share, double min_extent) const {
    Box b = *this;
    double pad = std::max(extent() * share, (min_extent - extent()) / 2.0);
    pad = std::max(pad, 0.0);
    b.x0 -= pad;
    b.y0 -= pad;
    b.x1 += pad;
    b.y1 += pad;
    return b;
  }
};

// A map on the page: a box of the ground drawn into a rectangle of pixels.
struct Panel {
  std::string letter;  // empty for the overview
  std::string label;
  double px = 0, py = 0, pw = 0, ph = 0;  // on the page
  Box ground;
  double scale = 1.0;  // pixels per metre
  double cx = 0, cy = 0;

  void fit() {
    double w = std::max(ground.x1 - ground.x0, 1.0);
    double h = std::max(ground.y1 - ground.y0, 1.0);
    scale = std::min((pw - 24.0) / w, (ph - 24.0) / h);
    cx = (ground.x0 + ground.x1) / 2.0;
    cy = (ground.y0 + ground.y1) / 2.0;
  }
  double x(Flat f) const { return px + pw / 2.0 + (f.x - cx) * scale; }
  double y(Flat f) const { return py + ph / 2.0 - (f.y - cy) * scale; }
  bool inside(double x_, double y_, double margin) const {
    return x_ >= px - margin && x_ <= px + pw + margin && y_ >= py - margin &&
           y_ <= py + ph + margin;
  }
  bool detail() const { return !letter.empty(); }
};

// Labels placed so far in one panel, to keep them from covering each other.
struct Labels {
  struct Rect {
    double x0, y0, x1, y1;
  };
  std::vector<Rect> taken;
  bool clashes(const Rect& r) const {
    return std::any_of(taken.begin(), taken.end(), [&r](const Rect& t) {
      return r.x0 < t.x1 && t.x0 < r.x1 && r.y0 < t.y1 && t.y0 < r.y1;
    });
  }
  // A mark no label may cover: a square of half-side `r` round (x, y).
  void reserve(double x, double y, double r) { taken.push_back({x - r, y - r, x + r, y + r}); }
  // The y at which a label of this size fits near (x, y).
  double place(double x, double y, double w, double h) {
    for (int tries = 0; tries < 8; ++tries) {
      Rect r{x, y - h, x + w, y};
      if (!clashes(r)) {
        taken.push_back(r);
        return y;
      }
      y += h + 1.0;
    }
    taken.push_back({x, y - h, x + w, y});
    return y;
  }
};

class Painter {
 public:
  Painter(const Recording& rec) : rec_(rec), plane_(rec.start) {}

  std::string draw(const std::string& title, const std::string& subtitle);

 private:
  Flat f(LngLat p) const { return plane_.to_flat(p); }
  void map(const Panel& p, std::size_t index, const std::vector<Panel>& details);
  void polyline(const Panel& p, const std::vector<LngLat>& pts);
  void dots(const Panel& p, const std::vector<Spot>& spots, double r, double spacing,
            const char* cls);
  void text(double x, double y, const std::string& s, double size, const char* anchor = "start",
            const char* weight = "normal");
  void triangle(double x, double y, double s);
  void diamond(double x, double y, double s);
  void scale_bar(const Panel& p);
  // A label beside a mark inside the panel: to its right, or to its left
  // where the panel ends, moved down while it would cover another label.
  void label(const Panel& p, Labels& labels, double x, double y, const std::string& s, double size,
             const char* weight, const char* fill);
  // A label for a mark among others (the overview's start, stops and
  // close-up letters, which lie close together on a long drive): the first
  // free place round the mark, nearest first, joined to it by a thin line
  // when it is not right beside it.
  void callout(const Panel& p, Labels& labels, double x, double y, const std::string& s,
               double size, const char* weight, const char* fill);
  void legend(double x, double y, double w);

  const Recording& rec_;
  Plane plane_;
  std::string o_;
};

void Painter::text(double x, double y, const std::string& s, double size, const char* anchor,
                   const char* weight) {
  o_ += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" font-size=\"" + num(size) +
        "\" text-anchor=\"" + anchor + "\" font-weight=\"" + weight + "\">" + escape(s) +
        "</text>\n";
}

void Painter::triangle(double x, double y, double s) {
  o_ += "<path d=\"M" + num(x) + " " + num(y - s) + "L" + num(x + s) + " " + num(y + s * 0.8) +
        "L" + num(x - s) + " " + num(y + s * 0.8) + "Z\"/>";
}

void Painter::diamond(double x, double y, double s) {
  o_ += "<path d=\"M" + num(x) + " " + num(y - s) + "L" + num(x + s) + " " + num(y) + "L" + num(x) +
        " " + num(y + s) + "L" + num(x - s) + " " + num(y) + "Z\"/>";
}

void Painter::polyline(const Panel& p, const std::vector<LngLat>& pts) {
  std::string s;
  double lx = NAN, ly = NAN;
  std::size_t n = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    double x = p.x(f(pts[i])), y = p.y(f(pts[i]));
    // Points closer than half a pixel add nothing but bytes.
    if (i + 1 < pts.size() && std::hypot(x - lx, y - ly) < 0.5) continue;
    s += num(x) + "," + num(y) + " ";
    lx = x;
    ly = y;
    ++n;
  }
  if (n >= 2) o_ += "<polyline points=\"" + s + "\"/>\n";
}

void Painter::dots(const Panel& p, const std::vector<Spot>& spots, double r, double spacing,
                   const char* cls) {
  o_ += std::string("<g class=\"") + cls + "\">";
  double lx = NAN, ly = NAN;
  for (const Spot& s : spots) {
    double x = p.x(f(s.p)), y = p.y(f(s.p));
    if (!p.inside(x, y, r) || std::hypot(x - lx, y - ly) < spacing) continue;
    o_ += "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" + num(r) + "\"/>";
    lx = x;
    ly = y;
  }
  o_ += "</g>\n";
}

void Painter::label(const Panel& p, Labels& labels, double x, double y, const std::string& s,
                    double size, const char* weight, const char* fill) {
  if (!p.inside(x, y, 0)) return;
  std::size_t chars = 0;
  for (char c : s) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  double w = 0.6 * size * static_cast<double>(chars);
  double lx = x + 10;
  const char* anchor = "start";
  if (lx + w > p.px + p.pw - 4 && x - 10 - w >= p.px + 4) {
    lx = x - 10;
    anchor = "end";
  }
  double left = anchor[0] == 'e' ? lx - w : lx;
  double ly = labels.place(left, y + size * 0.4, w, size + 1);
  o_ += std::string("<g fill=\"") + fill +
        "\" stroke=\"#fff\" stroke-width=\"3\" stroke-linejoin=\"round\" paint-order=\"stroke\">";
  text(lx, ly, s, size, anchor, weight);
  o_ += "</g>";
}

void Painter::callout(const Panel& p, Labels& labels, double x, double y, const std::string& s,
                      double size, const char* weight, const char* fill) {
  if (!p.inside(x, y, 0)) return;
  std::size_t chars = 0;
  for (char c : s) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  const double w = 0.6 * size * static_cast<double>(chars) + 2.0;
  const double h = size + 2.0;
  // Right, left, then the diagonals and above and below, further out each round.
  const double dirs[][2] = {{1, 0},       {-1, 0},     {0.7, -0.7}, {0.7, 0.7},
                            {-0.7, -0.7}, {-0.7, 0.7}, {0, -1},     {0, 1}};
  for (double r : {9.0, 22.0, 36.0, 52.0, 72.0}) {
    for (const auto& d : dirs) {
      double ax = x + d[0] * r, ay = y + d[1] * r;
      // The box beside that point, on the side away from the mark.
      double x0 = d[0] > 0.1 ? ax : d[0] < -0.1 ? ax - w : ax - w / 2.0;
      double y0 = d[1] > 0.1 ? ay : d[1] < -0.1 ? ay - h : ay - h / 2.0;
      Labels::Rect box{x0, y0, x0 + w, y0 + h};
      if (box.x0 < p.px + 2 || box.x1 > p.px + p.pw - 2 || box.y0 < p.py + 22 ||
          box.y1 > p.py + p.ph - 2 || labels.clashes(box)) {
        continue;
      }
      labels.taken.push_back(box);
      if (r > 9.0) {
        double lx = std::clamp(x, box.x0, box.x1), ly = std::clamp(y, box.y0, box.y1);
        o_ += std::string("<line class=\"leader\" x1=\"") + num(x) + "\" y1=\"" + num(y) +
              "\" x2=\"" + num(lx) + "\" y2=\"" + num(ly) +
              "\" stroke=\"#555\" stroke-width=\"0.7\"/>";
      }
      o_ +=
          std::string("<g fill=\"") + fill +
          "\" stroke=\"#fff\" stroke-width=\"3\" stroke-linejoin=\"round\" paint-order=\"stroke\">";
      text(box.x0 + 1.0, box.y1 - 3.0, s, size, "start", weight);
      o_ += "</g>";
      return;
    }
  }
  label(p, labels, x, y, s, size, weight, fill);  // nowhere free: beside it after all
}

// A bar of a round length about a fifth of the panel wide.
void Painter::scale_bar(const Panel& p) {
  double target = p.pw / 5.0 / p.scale;
  double len = 1.0;
  while (len * 10.0 <= target && len < 1e7) len *= 10.0;
  if (len * 5.0 <= target) {
    len *= 5.0;
  } else if (len * 2.0 <= target) {
    len *= 2.0;
  }
  double w = len * p.scale;
  double x = p.px + 12.0, y = p.py + p.ph - 14.0;
  std::string label = len >= 1000.0 ? num(len / 1000.0) : num(len);
  if (label.size() > 2 && label.substr(label.size() - 2) == ".0") label.resize(label.size() - 2);
  label += len >= 1000.0 ? " km" : " m";
  o_ += "<g class=\"scale-bar\">";
  o_ += "<rect x=\"" + num(x - 6) + "\" y=\"" + num(y - 20) + "\" width=\"" + num(w + 12) +
        "\" height=\"28\" fill=\"#fff\" fill-opacity=\"0.85\" stroke=\"#999\"/>";
  o_ += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w / 2) +
        "\" height=\"5\" fill=\"#222\"/>";
  o_ += "<rect x=\"" + num(x + w / 2) + "\" y=\"" + num(y) + "\" width=\"" + num(w / 2) +
        "\" height=\"5\" fill=\"#fff\" stroke=\"#222\" stroke-width=\"0.8\"/>";
  text(x, y - 5, "0", 10);
  text(x + w, y - 5, label, 10, "end");
  o_ += "</g>\n";
}

void Painter::map(const Panel& p, std::size_t index, const std::vector<Panel>& details) {
  std::string clip = "clip-" + std::to_string(index);
  o_ += "<clipPath id=\"" + clip + "\"><rect x=\"" + num(p.px) + "\" y=\"" + num(p.py) +
        "\" width=\"" + num(p.pw) + "\" height=\"" + num(p.ph) + "\"/></clipPath>\n";
  o_ += std::string("<g class=\"") + (p.detail() ? "detail" : "overview") + "\">\n";
  o_ += "<rect x=\"" + num(p.px) + "\" y=\"" + num(p.py) + "\" width=\"" + num(p.pw) +
        "\" height=\"" + num(p.ph) + "\" fill=\"#fbfaf7\" stroke=\"#999\"/>\n";
  o_ += "<g clip-path=\"url(#" + clip + ")\">\n";
  double k = p.detail() ? 1.0 : 0.8;  // marks a little smaller on the overview

  // The first route in two alternating shades per leg, routes after a reroute
  // dashed over it.
  o_ += "<g class=\"route\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
  if (!rec_.routes.empty()) {
    for (std::size_t li = 0; li < rec_.routes.front().size(); ++li) {
      o_ += std::string("<g stroke=\"") + (li % 2 ? kRouteOdd : kRoute) + "\" stroke-width=\"" +
            num(p.detail() ? 9 : 5) + "\">";
      polyline(p, rec_.routes.front()[li]);
      o_ += "</g>";
    }
  }
  o_ += "</g>\n";
  o_ += std::string("<g class=\"tunnel\" fill=\"none\" stroke=\"") + kTunnel +
        "\" stroke-opacity=\"0.45\" stroke-width=\"" + num(p.detail() ? 14 : 8) + "\">";
  for (const std::vector<LngLat>& t : rec_.tunnels) polyline(p, t);
  o_ += "</g>\n";
  o_ += std::string("<g class=\"new-route\" fill=\"none\" stroke=\"") + kNewRoute +
        "\" stroke-width=\"2\" stroke-dasharray=\"7 4\">";
  for (std::size_t r = 1; r < rec_.routes.size(); ++r) {
    for (const std::vector<LngLat>& leg : rec_.routes[r]) polyline(p, leg);
  }
  o_ += "</g>\n";

  // Positions: fixes sent, where they snapped, where the engine estimated.
  o_ += std::string("<g fill=\"") + kFix + "\">";
  // Sparse on the overview, so that the route stays visible under them.
  double spacing = p.detail() ? 2.0 : 9.0;
  dots(p, rec_.fixes, 1.5 * k, spacing, "fixes");
  o_ += "</g>\n";
  o_ += std::string("<g fill=\"") + kSnapped + "\">";
  dots(p, rec_.snapped, 1.5 * k, spacing, "snapped");
  o_ += "</g>\n";
  o_ += std::string("<g fill=\"none\" stroke=\"") + kEstimated + "\" stroke-width=\"1.4\">";
  dots(p, rec_.estimated, 2.6 * k, std::max(spacing, 6.0), "estimated");
  o_ += "</g>\n";

  // Marks, the most telling last (on top): announcements, reroutes,
  // connection changes, the start and the stops, arrivals.
  o_ += "<g class=\"announcements\" stroke=\"#6b4400\" stroke-width=\"0.8\">";
  for (const Said& a : rec_.said) {
    double x = p.x(f(a.p)), y = p.y(f(a.p));
    if (!p.inside(x, y, 10)) continue;
    const char* fill = a.kind == "alert" ? kAlert : a.kind == "pre" ? kPre : kPost;
    o_ += std::string("<g fill=\"") + fill + "\"><title>" + escape(a.kind + ": " + a.text) +
          "</title>";
    triangle(x, y, 6 * k);
    o_ += "</g>";
  }
  o_ += "</g>\n";
  o_ += std::string("<g class=\"reroutes\" fill=\"") + kReroute +
        "\" stroke=\"#fff\" stroke-width=\"1.2\">";
  for (const Marked& r : rec_.reroutes) {
    o_ += "<g><title>reroute (" + escape(r.label) + ")</title>";
    diamond(p.x(f(r.p)), p.y(f(r.p)), 7 * k);
    o_ += "</g>";
  }
  o_ += "</g>\n";
  o_ += "<g class=\"connection\" fill=\"none\" stroke-width=\"2.2\">";
  for (const Marked& c : rec_.connections) {
    double x = p.x(f(c.p)), y = p.y(f(c.p)), s = 5 * k;
    if (c.label == "offline") {
      o_ += std::string("<path stroke=\"") + kOffline + "\" d=\"M" + num(x - s) + " " + num(y - s) +
            "L" + num(x + s) + " " + num(y + s) + "M" + num(x - s) + " " + num(y + s) + "L" +
            num(x + s) + " " + num(y - s) + "\"/>";
    } else {
      // A ring, wide enough to go round a reroute mark at the same place.
      o_ += std::string("<circle stroke=\"") + kOnline + "\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
            "\" r=\"" + num(10 * k) + "\"/>";
    }
  }
  o_ += "</g>\n";
  o_ += "<g class=\"stops\" stroke=\"#fff\" stroke-width=\"1.5\">";
  Flat s0 = f(rec_.start);
  o_ += std::string("<circle fill=\"") + kStart + "\" cx=\"" + num(p.x(s0)) + "\" cy=\"" +
        num(p.y(s0)) + "\" r=\"" + num(6 * k) + "\"/>";
  for (const Marked& s : rec_.stops) {
    Flat fs = f(s.p);
    o_ += std::string("<circle fill=\"") + kStop + "\" cx=\"" + num(p.x(fs)) + "\" cy=\"" +
          num(p.y(fs)) + "\" r=\"" + num(6 * k) + "\"/>";
  }
  o_ += "</g>\n";

  o_ += "<g class=\"arrivals\" fill=\"#111\" stroke=\"#fff\" stroke-width=\"1\">";
  for (const Marked& a : rec_.arrivals) {
    Flat fa = f(a.p);
    o_ += "<rect x=\"" + num(p.x(fa) - 4 * k) + "\" y=\"" + num(p.y(fa) - 4 * k) + "\" width=\"" +
          num(8 * k) + "\" height=\"" + num(8 * k) + "\"/>";
  }
  o_ += "</g>\n";

  // Labels: stops everywhere, reroutes and announcement texts in close-ups.
  // No label covers a start, stop or connection mark, nor (on the overview)
  // the frame of a close-up.
  Labels labels;
  labels.reserve(p.x(s0), p.y(s0), 6 * k + 1);
  for (const Marked& s : rec_.stops) labels.reserve(p.x(f(s.p)), p.y(f(s.p)), 6 * k + 1);
  for (const Marked& c : rec_.connections) labels.reserve(p.x(f(c.p)), p.y(f(c.p)), 10 * k + 1);
  // Where the close-ups are on the overview, at least 14 pixels square.
  std::vector<Labels::Rect> frames;
  if (!p.detail()) {
    for (const Panel& d : details) {
      double x0 = p.x({d.cx - d.pw / 2 / d.scale, 0}), x1 = p.x({d.cx + d.pw / 2 / d.scale, 0});
      double y0 = p.y({0, d.cy + d.ph / 2 / d.scale}), y1 = p.y({0, d.cy - d.ph / 2 / d.scale});
      if (x1 - x0 < 14) {
        double mx = (x0 + x1) / 2;
        x0 = mx - 7;
        x1 = mx + 7;
      }
      if (y1 - y0 < 14) {
        double my = (y0 + y1) / 2;
        y0 = my - 7;
        y1 = my + 7;
      }
      frames.push_back({x0, y0, x1, y1});
      // A frame as wide as the panel would leave no room: only small ones
      // are kept free.
      if (x1 - x0 < p.pw / 4) labels.taken.push_back(frames.back());
    }
  }
  o_ += "<g class=\"labels\">";
  if (p.detail()) {
    label(p, labels, p.x(s0), p.y(s0), "start", 11, "bold", "#222");
    for (const Marked& s : rec_.stops) {
      Flat fs = f(s.p);
      label(p, labels, p.x(fs), p.y(fs), s.label, 11, "bold", "#222");
    }
    for (const Marked& r : rec_.reroutes) {
      label(p, labels, p.x(f(r.p)), p.y(f(r.p)), "reroute (" + r.label + ")", 11, "bold", kReroute);
    }
    // The written instruction, as the driver reads it on the screen (the
    // spoken text is the mark's tooltip); a post has only its spoken text.
    for (const Said& a : rec_.said) {
      const std::string& shown = a.written.empty() ? a.text : a.written;
      label(p, labels, p.x(f(a.p)), p.y(f(a.p)), a.kind + ": " + shorten(shown, 46), 10, "normal",
            "#5a3a00");
    }
  } else {
    callout(p, labels, p.x(s0), p.y(s0), "start", 11, "bold", "#222");
    for (const Marked& s : rec_.stops) {
      Flat fs = f(s.p);
      callout(p, labels, p.x(fs), p.y(fs), s.label, 11, "bold", "#222");
    }
  }
  o_ += "</g>\n";

  // On the overview, where the close-ups are.
  if (!p.detail()) {
    o_ +=
        "<g class=\"detail-frames\" fill=\"none\" stroke=\"#333\" stroke-width=\"1.2\" "
        "stroke-dasharray=\"4 3\">";
    for (const Labels::Rect& r : frames) {
      o_ += "<rect x=\"" + num(r.x0) + "\" y=\"" + num(r.y0) + "\" width=\"" + num(r.x1 - r.x0) +
            "\" height=\"" + num(r.y1 - r.y0) + "\"/>";
    }
    o_ += "</g>\n<g class=\"detail-letters\">";
    for (std::size_t i = 0; i < frames.size(); ++i) {
      callout(p, labels, frames[i].x1, frames[i].y0, details[i].letter, 12, "bold", "#333");
    }
    o_ += "</g>\n";
  }
  o_ += "</g>\n";  // clip

  // Frame label and scale.
  std::string head = p.detail() ? p.letter + "  " + p.label : "Overview";
  o_ += "<rect x=\"" + num(p.px) + "\" y=\"" + num(p.py) + "\" width=\"" +
        num(7.2 * static_cast<double>(head.size()) + 16) +
        "\" height=\"20\" fill=\"#fff\" fill-opacity=\"0.9\" stroke=\"#999\"/>";
  text(p.px + 8, p.py + 14, head, 12, "start", "bold");
  if (!p.detail()) {
    // North is up.
    double x = p.px + p.pw - 22, y = p.py + 16;
    o_ += "<g class=\"north\"><path d=\"M" + num(x) + " " + num(y) +
          "l6 16l-6 -4l-6 4z\" "
          "fill=\"#333\"/>";
    text(x, y + 28, "N", 11, "middle", "bold");
    o_ += "</g>\n";
  }
  scale_bar(p);
  o_ += "</g>\n";
}

void Painter::legend(double x, double y, double w) {
  o_ += "<g class=\"legend\">\n";
  o_ += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) +
        "\" height=\"112\" fill=\"#fff\" stroke=\"#999\"/>\n";
  text(x + 10, y + 18, "Legend", 12, "start", "bold");
  struct Entry {
    std::string what;
    int kind;
  };
  const std::vector<Entry> entries = {
      {"route of the first answer (legs in two shades)", 0},
      {"route after a reroute", 1},
      {"tunnel: driven without fixes", 2},
      {"GPS fix sent", 3},
      {"position snapped to the route", 4},
      {"position estimated by the engine", 5},
      {"announcement spoken: alert, pre, post", 6},
      {"reroute", 7},
      {"start and stops", 8},
      {"arrival", 9},
      {"connection lost, back", 10},
  };
  double colw = w / 3.0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    double ex = x + 14 + colw * static_cast<double>(i % 3);
    double ey = y + 40 + 22.0 * static_cast<double>(i / 3);
    std::string sx = num(ex), sy = num(ey - 4);
    switch (entries[i].kind) {
      case 0:
        o_ += std::string("<path d=\"M") + sx + " " + sy + "h13\" stroke=\"" + kRoute +
              "\" stroke-width=\"6\"/><path d=\"M" + num(ex + 13) + " " + sy + "h13\" stroke=\"" +
              kRouteOdd + "\" stroke-width=\"6\"/>";
        break;
      case 1:
        o_ += std::string("<path d=\"M") + sx + " " + sy + "h26\" stroke=\"" + kNewRoute +
              "\" stroke-width=\"2\" stroke-dasharray=\"7 4\"/>";
        break;
      case 2:
        o_ += std::string("<path d=\"M") + sx + " " + sy + "h26\" stroke=\"" + kRoute +
              "\" stroke-width=\"6\"/><path d=\"M" + sx + " " + sy + "h26\" stroke=\"" + kTunnel +
              "\" stroke-opacity=\"0.45\" stroke-width=\"12\"/>";
        break;
      case 3:
      case 4:
        o_ += std::string("<circle cx=\"") + num(ex + 13) + "\" cy=\"" + sy +
              "\" r=\"2.5\" fill=\"" + (entries[i].kind == 3 ? kFix : kSnapped) + "\"/>";
        break;
      case 5:
        o_ += std::string("<circle cx=\"") + num(ex + 13) + "\" cy=\"" + sy +
              "\" r=\"3.5\" fill=\"none\" stroke-width=\"1.4\" stroke=\"" + kEstimated + "\"/>";
        break;
      case 6:
        for (int j = 0; j < 3; ++j) {
          o_ += std::string("<g fill=\"") +
                (j == 0   ? kAlert
                 : j == 1 ? kPre
                          : kPost) +
                "\" stroke=\"#6b4400\" stroke-width=\"0.8\">";
          triangle(ex + 4 + 9 * j, ey - 4, 5);
          o_ += "</g>";
        }
        break;
      case 7:
        o_ += std::string("<g fill=\"") + kReroute + "\">";
        diamond(ex + 13, ey - 4, 7);
        o_ += "</g>";
        break;
      case 8:
        o_ += std::string("<circle cx=\"") + num(ex + 6) + "\" cy=\"" + sy + "\" r=\"5\" fill=\"" +
              kStart + "\"/><circle cx=\"" + num(ex + 20) + "\" cy=\"" + sy + "\" r=\"5\" fill=\"" +
              kStop + "\"/>";
        break;
      case 9:
        o_ += "<rect x=\"" + num(ex + 9) + "\" y=\"" + num(ey - 8) +
              "\" width=\"8\" height=\"8\" fill=\"#111\"/>";
        break;
      case 10:
        o_ += std::string("<path stroke=\"") + kOffline + "\" stroke-width=\"2.2\" d=\"M" +
              num(ex + 1) + " " + num(ey - 9) + "l9 9m-9 0l9 -9\"/><circle cx=\"" + num(ex + 20) +
              "\" cy=\"" + sy + "\" r=\"5\" fill=\"none\" stroke-width=\"2.2\" " + "stroke=\"" +
              kOnline + "\"/>";
        break;
      default:
        break;
    }
    text(ex + 34, ey, entries[i].what, 11);
  }
  o_ += "</g>\n";
}

std::string Painter::draw(const std::string& title, const std::string& subtitle) {
  // The whole drive.
  Box all;
  for (const auto& route : rec_.routes) {
    for (const auto& leg : route) {
      for (const LngLat& q : leg) all.add(f(q));
    }
  }
  for (const Marked& s : rec_.stops) all.add(f(s.p));
  for (const Spot& s : rec_.fixes) all.add(f(s.p));
  all.add(f(rec_.start));
  if (all.empty()) all.add({0, 0});
  all = all.padded(0.03, 200.0);

  // Close-ups: the incidents, merged where they overlap, unless the overview
  // shows them large enough already.
  std::vector<std::pair<std::string, Box>> spots;
  for (const Incident& inc : rec_.incidents) {
    Box b;
    for (const LngLat& q : inc.points) b.add(f(q));
    if (b.empty()) continue;
    std::string label = inc.label;
    b = b.padded(0.25, 500.0);
    bool merged = false;
    for (auto& [l, ob] : spots) {
      if (!ob.overlaps(b)) continue;
      ob.add({b.x0, b.y0});
      ob.add({b.x1, b.y1});
      if (l.find(label) == std::string::npos) l += ", " + label;
      merged = true;
      break;
    }
    if (!merged) spots.emplace_back(label, b);
  }
  std::vector<Panel> details;
  for (auto& [label, box] : spots) {
    // A lambda may not capture a structured binding before clang 16.
    const auto& b = box;
    if (b.extent() > all.extent() * 0.3 || details.size() == 3) continue;
    bool rerouted = std::any_of(rec_.reroutes.begin(), rec_.reroutes.end(), [&](const Marked& r) {
      Flat q = f(r.p);
      return q.x >= b.x0 && q.x <= b.x1 && q.y >= b.y0 && q.y <= b.y1;
    });
    Panel d;
    d.label = label + (rerouted ? ", reroute" : "");
    d.ground = b;
    details.push_back(d);
  }

  const double top = 64, map_h = 760, gap = 16;
  double width = details.empty() ? 1000 : 1400;
  Panel over;
  over.px = gap;
  over.py = top;
  over.pw = details.empty() ? width - 2 * gap : 860;
  over.ph = map_h;
  over.ground = all;
  over.fit();
  double dh = details.empty() ? 0
                              : (map_h - gap * static_cast<double>(details.size() - 1)) /
                                    static_cast<double>(details.size());
  for (std::size_t i = 0; i < details.size(); ++i) {
    Panel& d = details[i];
    d.letter = std::string(1, static_cast<char>('A' + i));
    d.px = over.px + over.pw + gap;
    d.py = top + static_cast<double>(i) * (dh + gap);
    d.pw = width - d.px - gap;
    d.ph = dh;
    d.fit();
  }
  double legend_y = top + map_h + gap;
  double height = legend_y + 112 + gap;

  o_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" +
        num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
        "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n";
  o_ += "<title>" + escape(title) + "</title>\n";
  o_ += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  text(gap, 26, title, 18, "start", "bold");
  text(gap, 48, subtitle, 12);
  map(over, 0, details);
  for (std::size_t i = 0; i < details.size(); ++i) map(details[i], i + 1, details);
  legend(gap, legend_y, width - 2 * gap);
  o_ += "</svg>\n";
  return std::move(o_);
}

}  // namespace

std::string draw_svg(const Recording& rec, const std::string& title, const std::string& subtitle) {
  return Painter(rec).draw(title, subtitle);
}

}  // namespace kelo::sim
