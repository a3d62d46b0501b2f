#include "wire/route_bodies.h"

#include <algorithm>
#include <array>

#include "core/round.h"
#include "wire/inputs.h"

namespace kelo {

namespace {

// The service takes at most two alternative routes.
constexpr std::uint8_t kMaxAlternatives = 2;

// Services want the heading as a whole number of degrees; it is not reduced
// modulo 360.
std::int64_t rounded_heading(double heading) {
  return round_to_int(heading);
}

std::int64_t alternatives_count(const RouteRequest& r) {
  return std::int64_t{std::min(r.alternatives, kMaxAlternatives)};
}

// A key of a body and who has the last word on it: the body itself (keys the
// service needs whatever the caller adds, such as the session) or the
// caller's extra keys (defaults the caller may replace, such as the costing).
struct BodyKey {
  std::string_view key;
  bool over_extra = false;
};

// Writes one object from the body's own keys (`own`, in ascending byte order,
// only those present; write_own(i) writes the value of own[i]) and the
// caller's extra keys, merged in byte order: a key on both sides is written
// once, with the value of the side that has the last word on it.
template <std::size_t N, class WriteOwn>
void write_merged(json::Writer& w, const std::array<BodyKey, N>& own, std::size_t n,
                  const json::Object* extra, WriteOwn&& write_own) {
  w.begin_object();
  std::size_t i = 0;
  auto e = extra ? extra->begin() : json::Object::const_iterator{};
  const auto e_end = extra ? extra->end() : json::Object::const_iterator{};
  while (i < n || e != e_end) {
    if (e == e_end || (i < n && own[i].key < std::string_view(e->key))) {
      w.key(own[i].key);
      write_own(i);
      ++i;
    } else if (i == n || std::string_view(e->key) < own[i].key) {
      w.key(e->key).value(e->value);
      ++e;
    } else {
      w.key(own[i].key);
      if (own[i].over_extra)
        write_own(i);
      else
        w.value(e->value);
      ++i;
      ++e;
    }
  }
  w.end_object();
}

// Collects the present keys of a body, in the order they are added.
template <std::size_t N>
struct KeyList {
  std::array<BodyKey, N> keys{};
  std::array<int, N> ids{};
  std::size_t n = 0;
  void add(std::string_view key, bool over_extra, int id) {
    keys[n] = BodyKey{key, over_extra};
    ids[n] = id;
    ++n;
  }
};

// The object under `key`, made an empty object first when it is missing or
// holds something else.
json::Object& object_at(json::Object& o, std::string_view key) {
  json::Value* v = json::find(o, key);
  if (v == nullptr || !v->is_object()) v = &json::set(o, key, json::Object{});
  return *v->object();
}

// Avoidance for the spath back end, which knows only four road kinds and takes
// them as switches of the costing model, added to whatever costing options the
// caller's extra keys hold.
json::Object spath_costing_options(const RouteRequest& r) {
  json::Object holder;
  if (const json::Value* given = json::find(r.extra, "costing_options"))
    json::set(holder, "costing_options", *given);
  json::Object& entry = object_at(object_at(holder, "costing_options"), r.costing);
  for (const std::string& word : r.avoid) {
    if (word == "tolls") {
      json::set(entry, "use_tolls", 0);
    } else if (word == "highways") {
      json::set(entry, "use_highways", 0);
    } else if (word == "ferries") {
      json::set(entry, "use_ferry", 0);
    } else if (word == "unpaved") {
      json::set(entry, "exclude_unpaved", true);
    }
  }
  return std::move(*json::find(holder, "costing_options")->object());
}

// The bodies are written straight into the event text, with no tree built
// first: a reroute with hundreds of stops writes every stop three times.
enum OwnKey {
  kAlternatives,
  kAvoid,
  kCosting,
  kCostingOptions,
  kDirectionsType,
  kFrom,
  kLanguage,
  kLocations,
  kSession,
  kStopPoints,  // the stops as points
  kStopsWithIds,
  kTraffic,
  kUnits,
  kTrue,  // switches every request turns on (nav_attributes, turn_lanes)
};

// The value of one of the bodies' own keys.
struct OwnValues {
  const RouteRequest& r;
  const std::optional<std::string>* session = nullptr;
  bool live_traffic = false;

  void write(json::Writer& w, int id) const {
    switch (id) {
      case kAlternatives:
        w.int64(alternatives_count(r));
        break;
      case kAvoid:
        w.begin_array();
        for (const std::string& word : r.avoid) w.string(word);
        w.end_array();
        break;
      case kCosting:
        w.string(r.costing);
        break;
      case kCostingOptions:
        w.value(json::Value(spath_costing_options(r)));
        break;
      case kDirectionsType:
        w.string("instructions");
        break;
      case kFrom:
        w.begin_object();
        if (r.heading) w.key("heading").int64(rounded_heading(*r.heading));
        w.key("lat").number(r.from.lat).key("lng").number(r.from.lng);
        w.end_object();
        break;
      case kLanguage:
        w.string(r.language);
        break;
      case kLocations:
        write_locations(w);
        break;
      case kSession:
        w.string(**session);
        break;
      case kStopPoints:
        w.begin_array();
        for (const NavStop& s : r.stops) write_lnglat(w, s.at);
        w.end_array();
        break;
      case kStopsWithIds:
        w.begin_array();
        for (const NavStop& s : r.stops) {
          w.begin_object().key("id").string(s.id);
          w.key("lat").number(s.at.lat).key("lng").number(s.at.lng).end_object();
        }
        w.end_array();
        break;
      case kTraffic:
        w.string(live_traffic ? "live" : "none");
        break;
      case kUnits:
        w.string(r.units);
        break;
      default:
        w.boolean(true);
    }
  }

  // The spath back end's locations: the start, with the heading when known,
  // then every stop, each a "break".
  void write_locations(json::Writer& w) const {
    w.begin_array();
    w.begin_object();
    if (r.heading) {
      w.key("heading").int64(rounded_heading(*r.heading));
      w.key("heading_tolerance").int64(45);
    }
    w.key("lat").number(r.from.lat).key("lon").number(r.from.lng);
    w.key("type").string("break").end_object();
    for (const NavStop& s : r.stops) {
      w.begin_object().key("lat").number(s.at.lat).key("lon").number(s.at.lng);
      w.key("type").string("break").end_object();
    }
    w.end_array();
  }
};

template <std::size_t N>
void write_body(json::Writer& w, const KeyList<N>& k, const json::Object* extra,
                const OwnValues& values) {
  write_merged(w, k.keys, k.n, extra, [&](std::size_t i) { values.write(w, k.ids[i]); });
}

}  // namespace

void write_superroute_body(json::Writer& w, const RouteRequest& r) {
  KeyList<8> k;
  if (r.alternatives > 0) k.add("alternatives", true, kAlternatives);
  if (!r.avoid.empty()) k.add("avoid", true, kAvoid);
  k.add("from", true, kFrom);
  k.add("language", true, kLanguage);
  k.add("nav_attributes", true, kTrue);
  if (!r.stops.empty()) k.add("stops", true, kStopPoints);
  k.add("turn_lanes", true, kTrue);
  k.add("units", true, kUnits);
  write_body(w, k, nullptr, OwnValues{r});
}

void write_open_body(json::Writer& w, const RouteRequest& r,
                     const std::optional<std::string>& session, bool live_traffic) {
  // The caller's extra keys replace the defaults; the session and the keys
  // every request needs replace the caller's.
  KeyList<11> k;
  if (r.alternatives > 0) k.add("alternatives", true, kAlternatives);
  if (!r.avoid.empty()) k.add("avoid", true, kAvoid);
  k.add("costing", false, kCosting);
  k.add("from", false, kFrom);
  k.add("language", false, kLanguage);
  k.add("nav_attributes", true, kTrue);
  if (session) k.add("session", true, kSession);
  k.add("stops", false, kStopsWithIds);
  k.add("traffic", false, kTraffic);
  k.add("turn_lanes", true, kTrue);
  k.add("units", false, kUnits);
  write_body(w, k, &r.extra, OwnValues{r, &session, live_traffic});
}

void write_spath_body(json::Writer& w, const RouteRequest& r) {
  // As the open body; the avoidance switches go into the caller's costing
  // options, when there are any, rather than replacing them.
  KeyList<9> k;
  if (r.alternatives > 0 && r.stops.size() == 1) k.add("alternates", true, kAlternatives);
  k.add("costing", false, kCosting);
  if (!r.avoid.empty()) k.add("costing_options", true, kCostingOptions);
  k.add("directions_type", false, kDirectionsType);
  k.add("language", false, kLanguage);
  k.add("locations", false, kLocations);
  k.add("nav_attributes", true, kTrue);
  k.add("turn_lanes", true, kTrue);
  k.add("units", false, kUnits);
  write_body(w, k, &r.extra, OwnValues{r});
}

void write_route_request(json::Writer& w, const RouteRequest& r) {
  w.begin_object();
  w.key("alternatives").int64(r.alternatives);
  w.key("avoid").begin_array();
  for (const std::string& word : r.avoid) w.string(word);
  w.end_array();
  w.key("costing").string(r.costing);
  w.key("extra").begin_object();
  for (const json::Member& m : r.extra) w.key(m.key).value(m.value);
  w.end_object();
  w.key("from");
  write_lnglat(w, r.from);
  w.key("heading").optional_number(r.heading);
  w.key("language").string(r.language);
  w.key("stops");
  write_stops(w, r.stops);
  w.key("units").string(r.units);
  w.end_object();
}

}  // namespace kelo
