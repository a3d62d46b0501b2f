#include "traces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <pugixml.hpp>

#include "json/value.h"
#include "json/walk.h"
#include "json/writer.h"

namespace kelo::sim {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and
// back (the usual era arithmetic: 400-year eras of 146097 days starting on
// 1 March, so that the leap day falls at the end of a year).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<double> number_in(std::string_view text) {
  std::string s(trim(text));
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string number_text(double v) {
  std::string out;
  json::write_double(out, v);
  return out;
}

std::string_view local_name(std::string_view name) {
  std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// A course in [0, 360), left exactly as recorded when it already is.
double course_in_circle(double c) {
  if (c >= 0.0 && c < 360.0) return c;
  c = std::fmod(c, 360.0);
  return c < 0.0 ? c + 360.0 : c;
}

bool on_globe_fix(const RecordedFix& f) {
  return std::isfinite(f.p.lng) && std::isfinite(f.p.lat) && std::fabs(f.p.lat) <= 90.0 &&
         std::fabs(f.p.lng) <= 180.0;
}

// Time order; a point at the time of the one before adds nothing the engine
// could use (a fix must be newer than the last).
std::vector<RecordedFix> in_time_order(std::vector<RecordedFix> fixes) {
  std::stable_sort(fixes.begin(), fixes.end(),
                   [](const RecordedFix& a, const RecordedFix& b) { return a.t < b.t; });
  std::vector<RecordedFix> out;
  for (RecordedFix& f : fixes) {
    if (!out.empty() && out.back().t == f.t) continue;
    out.push_back(f);
  }
  return out;
}

// GPX: the track points (trkpt, or rtept in a route) with their lat and lon
// attributes and the child elements time, speed (m/s), course (degrees) and
// accuracy (m) under any prefix, wherever they are nested (extensions
// included); text in CDATA sections counts as text. Without an accuracy, hdop
// times 5 m (a usual receiver error) stands in for it.
Result<std::vector<RecordedFix>> read_gpx(const std::string& text) {
  using R = Result<std::vector<RecordedFix>>;
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
  if (!parsed) {
    return R::failure("not XML: " + std::string(parsed.description()) + " at byte " +
                      std::to_string(parsed.offset));
  }
  std::vector<RecordedFix> fixes;
  std::size_t count = 0;
  std::string error;
  // Every element in document order, and for each track point every element
  // inside it.
  auto each_element = [](pugi::xml_node root, auto&& visit) {
    for (pugi::xml_node n = root.first_child(); n;) {
      if (n.type() == pugi::node_element) visit(n);
      if (n.type() == pugi::node_element && n.first_child()) {
        n = n.first_child();
        continue;
      }
      while (n && n != root && !n.next_sibling()) n = n.parent();
      if (!n || n == root) break;
      n = n.next_sibling();
    }
  };
  each_element(doc, [&](pugi::xml_node point) {
    std::string_view name = local_name(point.name());
    if (!error.empty() || (name != "trkpt" && name != "rtept")) return;
    ++count;
    std::string where = "track point " + std::to_string(count);
    RecordedFix f;
    f.p = {kNaN, kNaN};
    for (pugi::xml_attribute a : point.attributes()) {
      std::optional<double> v = number_in(a.value());
      if (std::string_view(a.name()) == "lat" && v) f.p.lat = *v;
      if (std::string_view(a.name()) == "lon" && v) f.p.lng = *v;
    }
    if (!on_globe_fix(f)) {
      error = where + " has no lat and lon on the globe";
      return;
    }
    bool has_time = false;
    double hdop = kNaN;
    each_element(point, [&](pugi::xml_node child) {
      std::string_view key = local_name(child.name());
      std::string_view value = trim(child.text().get());
      if (!error.empty()) return;
      if (key == "time") {
        if (!parse_iso_time(value, f.t)) {
          error = where + ": cannot read the time \"" + std::string(value) + "\"";
          return;
        }
        has_time = true;
      } else if (key == "speed" || key == "course" || key == "accuracy" || key == "hdop") {
        std::optional<double> num = number_in(value);
        if (!num) return;
        if (key == "speed" && *num >= 0.0) f.speed = *num;
        if (key == "course") f.course = course_in_circle(*num);
        if (key == "accuracy" && *num >= 0.0) f.accuracy = *num;
        if (key == "hdop" && *num >= 0.0) hdop = *num;
      }
    });
    if (!error.empty()) return;
    if (!has_time) {
      error = where + " has no time";
      return;
    }
    if (std::isnan(f.accuracy) && std::isfinite(hdop)) f.accuracy = hdop * 5.0;
    fixes.push_back(f);
  });
  if (!error.empty()) return R::failure(error);
  if (fixes.empty()) return R::failure("no track points (trkpt) in the GPX text");
  return in_time_order(std::move(fixes));
}

std::optional<double> number_at(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  std::optional<double> d = v->number();
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return d;
}

// A time as GeoJSON tracks carry it: ISO 8601 text, or a number of
// milliseconds (seconds when it is below 1e11, which as milliseconds would
// be before March 1973).
bool time_of(const json::Value* v, std::int64_t& ms) {
  if (v == nullptr) return false;
  if (const std::string* s = v->string()) return parse_iso_time(*s, ms);
  std::optional<double> d = number_at(v);
  if (!d || std::fabs(*d) > 1e15) return false;
  ms = std::llround(std::fabs(*d) < 1e11 ? *d * 1000.0 : *d);
  return true;
}

bool position_of(const json::Value& c, RecordedFix& f) {
  const json::Array* a = c.array();
  if (a == nullptr || a->size() < 2) return false;
  std::optional<double> lng = (*a)[0].number();
  std::optional<double> lat = (*a)[1].number();
  if (!lng || !lat) return false;
  f.p = {*lng, *lat};
  return on_globe_fix(f);
}

// GeoJSON: Point features with a "time" property (and "speed", "course" or
// "bearing", "accuracy" where they have them), and LineString or
// MultiLineString features whose "coordTimes" (or "times") property holds a
// time per position. When features carry a "kind", only those of kind
// "fix" are positions sent to an engine; the others are what came of them.
Result<std::vector<RecordedFix>> read_geojson(const std::string& text) {
  using R = Result<std::vector<RecordedFix>>;
  std::string error;
  std::optional<json::Value> doc = json::parse(text, &error);
  if (!doc) return R::failure("not JSON: " + error);
  std::vector<const json::Value*> features;
  const json::Value* type = doc->find("type");
  std::string kind = type && type->string() ? *type->string() : "";
  if (kind == "FeatureCollection") {
    const json::Value* list = doc->find("features");
    if (list == nullptr || list->array() == nullptr) return R::failure("no features");
    for (const json::Value& f : *list->array()) features.push_back(&f);
  } else if (!kind.empty()) {
    features.push_back(&*doc);
  } else {
    return R::failure("not GeoJSON: no \"type\"");
  }
  bool kinds = std::any_of(features.begin(), features.end(), [](const json::Value* f) {
    const json::Value* p = f->find("properties");
    return p && p->find("kind") && p->find("kind")->string();
  });
  std::vector<RecordedFix> fixes;
  // Features without times (a marker, the planned route) are passed over; a
  // file of nothing else is named by its first.
  std::string untimed;
  std::size_t n = 0;
  for (const json::Value* f : features) {
    ++n;
    std::string where = "feature " + std::to_string(n);
    const json::Value* geometry =
        f->find("type") && f->find("type")->string() && *f->find("type")->string() == "Feature"
            ? f->find("geometry")
            : f;
    const json::Value* props = f->find("properties");
    static const json::Value kNone;
    if (props == nullptr) props = &kNone;
    if (kinds) {
      const json::Value* k = props->find("kind");
      if (!k || !k->string() || *k->string() != "fix") continue;
    }
    if (geometry == nullptr) continue;
    const json::Value* gtype = geometry->find("type");
    std::string g = gtype && gtype->string() ? *gtype->string() : "";
    const json::Value* coords = geometry->find("coordinates");
    if (g == "Point") {
      RecordedFix fix;
      if (!coords || !position_of(*coords, fix))
        return R::failure(where + ": a Point off the globe");
      if (!time_of(props->find("time"), fix.t) && !time_of(props->find("timestamp"), fix.t)) {
        if (untimed.empty()) untimed = where + ": a Point without a time (properties \"time\")";
        continue;
      }
      if (auto v = number_at(props->find("speed")); v && *v >= 0.0) fix.speed = *v;
      auto course = number_at(props->find("course"));
      if (!course) course = number_at(props->find("bearing"));
      if (course) fix.course = course_in_circle(*course);
      if (auto v = number_at(props->find("accuracy")); v && *v >= 0.0) fix.accuracy = *v;
      fixes.push_back(fix);
    } else if (g == "LineString" || g == "MultiLineString") {
      const json::Value* times = props->find("coordTimes");
      if (times == nullptr) times = props->find("times");
      if (!coords || !coords->array())
        return R::failure(where + ": a " + g + " without coordinates");
      if (!times || !times->array()) {
        if (untimed.empty()) {
          untimed = where + ": a " + g + " without times (properties \"coordTimes\")";
        }
        continue;
      }
      std::vector<std::pair<const json::Array*, const json::Array*>> lines;
      if (g == "LineString") {
        lines.emplace_back(coords->array(), times->array());
      } else {
        if (coords->array()->size() != times->array()->size()) {
          return R::failure(where + ": as many lists of times as lines are needed");
        }
        for (std::size_t i = 0; i < coords->array()->size(); ++i) {
          const json::Array* c = (*coords->array())[i].array();
          const json::Array* t = (*times->array())[i].array();
          if (!c || !t) return R::failure(where + ": a line or its times is not a list");
          lines.emplace_back(c, t);
        }
      }
      for (const auto& [c, t] : lines) {
        if (c->size() != t->size()) {
          return R::failure(where + ": " + std::to_string(c->size()) + " positions but " +
                            std::to_string(t->size()) + " times");
        }
        for (std::size_t i = 0; i < c->size(); ++i) {
          RecordedFix fix;
          if (!position_of((*c)[i], fix)) {
            return R::failure(where + ": position " + std::to_string(i + 1) + " is off the globe");
          }
          if (!time_of(&(*t)[i], fix.t)) {
            return R::failure(where + ": cannot read time " + std::to_string(i + 1));
          }
          fixes.push_back(fix);
        }
      }
    }
  }
  if (fixes.empty()) {
    return R::failure(untimed.empty() ? "no positions with times in the GeoJSON text" : untimed);
  }
  return in_time_order(std::move(fixes));
}

json::Value point(LngLat p) {
  json::Object o;
  json::set(o, "type", json::Value("Point"));
  json::set(o, "coordinates", json::Value(json::Array{json::Value(p.lng), json::Value(p.lat)}));
  return json::Value(std::move(o));
}

json::Value line(const std::vector<LngLat>& pts) {
  json::Array coords;
  for (const LngLat& p : pts)
    coords.push_back(json::Value(json::Array{json::Value(p.lng), json::Value(p.lat)}));
  json::Object o;
  json::set(o, "type", json::Value("LineString"));
  json::set(o, "coordinates", json::Value(std::move(coords)));
  return json::Value(std::move(o));
}

json::Value feature(json::Value geometry, json::Object props) {
  json::Object o;
  json::set(o, "type", json::Value("Feature"));
  json::set(o, "geometry", std::move(geometry));
  json::set(o, "properties", json::Value(std::move(props)));
  return json::Value(std::move(o));
}

json::Object props(const char* kind, const char* colour, bool is_line) {
  // Colours by the common simple style keys that web map tools draw with.
  json::Object o;
  json::set(o, "kind", json::Value(kind));
  json::set(o, is_line ? "stroke" : "marker-color", json::Value(colour));
  if (!is_line) json::set(o, "marker-size", json::Value("small"));
  return o;
}

void set_number(json::Object& o, const char* key, double v) {
  if (std::isfinite(v)) json::set(o, key, json::Value(v));
}

}  // namespace

std::string iso_time(std::int64_t ms) {
  std::int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  std::int64_t rest = ms - days * 86400000;
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(y), m, d, static_cast<long long>(rest / 3600000),
                static_cast<long long>(rest / 60000 % 60), static_cast<long long>(rest / 1000 % 60),
                static_cast<long long>(rest % 1000));
  return buf;
}

bool parse_iso_time(std::string_view s, std::int64_t& ms) {
  // YYYY-MM-DDTHH:MM:SS[.fff...][Z|+HH:MM|-HH:MM|+HHMM]
  auto digits = [&s](std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (!digits(0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(5, 2, mo) || s[7] != '-' ||
      !digits(8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(11, 2, h) ||
      s[13] != ':' || !digits(14, 2, mi) || s[16] != ':' || !digits(17, 2, sec)) {
    return false;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return false;
  std::size_t i = 19;
  double frac = 0.0;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    double scale = 0.1;
    std::size_t start = ++i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10.0) {
      frac += (s[i] - '0') * scale;
    }
    if (i == start) return false;
  }
  std::int64_t offset_min = 0;
  if (i < s.size()) {
    if (s[i] == 'Z' || s[i] == 'z') {
      ++i;
    } else if (s[i] == '+' || s[i] == '-') {
      int oh = 0, om = 0;
      int sign = s[i] == '-' ? -1 : 1;
      if (!digits(i + 1, 2, oh)) return false;
      i += 3;
      if (i < s.size() && s[i] == ':') ++i;
      if (i < s.size() && !digits(i, 2, om)) return false;
      if (i < s.size()) i += 2;
      offset_min = sign * (oh * 60 + om);
    } else {
      return false;
    }
  }
  if (i != s.size()) return false;
  std::int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  std::int64_t secs = days * 86400 + h * 3600 + mi * 60 + sec - offset_min * 60;
  ms = secs * 1000 + static_cast<std::int64_t>(std::llround(frac * 1000.0));
  return true;
}

Result<std::vector<RecordedFix>> read_fixes(const std::string& text) {
  std::string_view t = trim(text);
  if (t.size() >= 3 && static_cast<unsigned char>(t[0]) == 0xEF) t.remove_prefix(3);  // BOM
  if (!t.empty() && t.front() == '<') return read_gpx(std::string(t));
  if (!t.empty() && t.front() == '{') return read_geojson(std::string(t));
  return Result<std::vector<RecordedFix>>::failure("neither GPX nor GeoJSON");
}

std::string write_gpx(const Recording& rec, const std::string& name) {
  auto escaped = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '&')
        out += "&amp;";
      else if (c == '<')
        out += "&lt;";
      else if (c == '>')
        out += "&gt;";
      else if (c == '"')
        out += "&quot;";
      else
        out += c;
    }
    return out;
  };
  // GPX 1.0 has course and speed in every point; the accuracy the engine
  // was told goes in an element of our own, which GPX allows at the end.
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.0\" creator=\"kelo-sim\" xmlns=\"http://www.topografix.com/GPX/1/0\" "
      "xmlns:kelo=\"urn:kelo:fix\">\n<trk>\n<name>" +
      escaped(name) + "</name>\n<trkseg>\n";
  for (const Spot& f : rec.fixes) {
    out += "<trkpt lat=\"" + number_text(f.p.lat) + "\" lon=\"" + number_text(f.p.lng) +
           "\"><time>" + iso_time(f.t) + "</time>";
    if (std::isfinite(f.course)) out += "<course>" + number_text(f.course) + "</course>";
    if (std::isfinite(f.speed)) out += "<speed>" + number_text(f.speed) + "</speed>";
    if (std::isfinite(f.accuracy)) {
      out += "<kelo:accuracy>" + number_text(f.accuracy) + "</kelo:accuracy>";
    }
    out += "</trkpt>\n";
  }
  out += "</trkseg>\n</trk>\n</gpx>\n";
  return out;
}

std::string write_geojson(const Recording& rec, const std::string& name) {
  json::Array features;
  for (std::size_t r = 0; r < rec.routes.size(); ++r) {
    for (std::size_t l = 0; l < rec.routes[r].size(); ++l) {
      json::Object p = props("route", r == 0 ? "#1f6feb" : "#8250df", true);
      json::set(p, "route", json::Value(static_cast<std::uint64_t>(r)));
      json::set(p, "leg", json::Value(static_cast<std::uint64_t>(l)));
      features.push_back(feature(line(rec.routes[r][l]), std::move(p)));
    }
  }
  std::vector<LngLat> track;
  for (const Spot& f : rec.fixes) track.push_back(f.p);
  if (track.size() >= 2) features.push_back(feature(line(track), props("track", "#f0883e", true)));
  for (const std::vector<LngLat>& t : rec.tunnels) {
    if (t.size() >= 2) features.push_back(feature(line(t), props("no_fixes", "#6e7781", true)));
  }
  for (const Spot& f : rec.fixes) {
    json::Object p = props("fix", "#f0883e", false);
    json::set(p, "time", json::Value(iso_time(f.t)));
    set_number(p, "speed", f.speed);
    set_number(p, "course", f.course);
    set_number(p, "accuracy", f.accuracy);
    features.push_back(feature(point(f.p), std::move(p)));
  }
  auto spots = [&](const std::vector<Spot>& list, const char* kind, const char* colour) {
    for (const Spot& s : list) {
      json::Object p = props(kind, colour, false);
      json::set(p, "time", json::Value(iso_time(s.t)));
      features.push_back(feature(point(s.p), std::move(p)));
    }
  };
  spots(rec.snapped, "snapped", "#2da44e");
  spots(rec.estimated, "estimated", "#bf8700");
  for (const Said& s : rec.said) {
    json::Object p = props("announcement", "#8250df", false);
    json::set(p, "time", json::Value(iso_time(s.t)));
    json::set(p, "announcement", json::Value(s.kind));
    json::set(p, "text", json::Value(s.text));
    features.push_back(feature(point(s.p), std::move(p)));
  }
  auto marks = [&](const std::vector<Marked>& list, const char* kind, const char* key,
                   const char* colour) {
    for (const Marked& m : list) {
      json::Object p = props(kind, colour, false);
      if (m.t != 0) json::set(p, "time", json::Value(iso_time(m.t)));
      json::set(p, key, json::Value(m.label));
      features.push_back(feature(point(m.p), std::move(p)));
    }
  };
  marks(rec.reroutes, "reroute", "reason", "#cf222e");
  marks(rec.arrivals, "arrive", "stop", "#1a7f37");
  marks(rec.connections, "connection", "state", "#6e7781");
  marks(rec.stops, "stop", "id", "#0969da");
  json::Object start = props("start", "#0969da", false);
  features.push_back(feature(point(rec.start), std::move(start)));

  json::Object doc;
  json::set(doc, "type", json::Value("FeatureCollection"));
  json::set(doc, "name", json::Value(name));
  json::set(doc, "features", json::Value(std::move(features)));
  return json::to_text(json::Value(std::move(doc))) + "\n";
}

}  // namespace kelo::sim
