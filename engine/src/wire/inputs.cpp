/*
 * Turns JSON argument text into stops, start parameters, free-drive parameters and string lists,
 * and writes such records back as JSON. Reading goes through read_text, which makes one reader and
 * one fresh record, runs the record's own read function and then insists on the end of the text.
 * The struct readers pair a table of field names with a switch on the field's index, so table and
 * switch must change together. A fault stays in the reader until read_text turns it into a failed
 * Result, and the half-filled record is dropped. The writers keep no state of their own and emit
 * fixed keys in alphabetical order.
 */
#include "wire/inputs.h"

#include <array>

#include "json/reader.h"
#include "json/utf8.h"

namespace kelo {

namespace {

constexpr std::array<std::string_view, 2> kLngLatFields = {"lng", "lat"};
// A name's position here is its case number in read_stop: "order_ids" is 2, and "extra" is 8,
// which the default branch takes.
constexpr std::array<std::string_view, 9> kStopFields = {"id",          "at",       "order_ids",
                                                         "stop_number", "is_end",   "approach_m",
                                                         "arrive_m",    "approach", "extra"};
constexpr std::array<std::string_view, 9> kStartFields = {
    "from", "heading", "stops", "costing", "language", "units", "extra", "alternatives", "avoid"};
constexpr std::array<std::string_view, 4> kFreeDriveFields = {"costing", "language", "units",
                                                              "extra"};

const json::StructShape kLngLatShape{"LngLat", kLngLatFields, 2, 0b11};
const json::StructShape kStopShape{"NavStop", kStopFields, 2, 0b11};
const json::StructShape kStartShape{"StartParams", kStartFields, 0, 0};
const json::StructShape kFreeDriveShape{"FreeDriveParams", kFreeDriveFields, 0, 0};

// A null empties `out`. Any other value is read into a local first, so a failed read leaves `out`
// as it was.
template <class T, class F>
bool read_optional(json::Reader& r, std::optional<T>& out, F read) {
  if (r.take_null()) {
    out.reset();
    return true;
  }
  // A false from take_null can mean a fault as well as a value that is not null, so the two are
  // told apart before `read` runs.
  if (r.failed()) return false;
  T v{};
  if (!read(v)) return false;
  out = std::move(v);
  return true;
}

bool read_lnglat(json::Reader& r, LngLat& p) {
  return r.read_struct(
      kLngLatShape, [&](std::size_t i) { return i == 0 ? r.read_f64(p.lng) : r.read_f64(p.lat); });
}

// Appends without clearing, so the caller must hand over an empty list. The element is added first
// and filled in place, so a failed read can leave an unfinished last element.
bool read_strings(json::Reader& r, std::vector<std::string>& out) {
  return r.read_seq([&] {
    out.emplace_back();
    return r.read_string(out.back());
  });
}

bool read_stop(json::Reader& r, NavStop& s) {
  return r.read_struct(kStopShape, [&](std::size_t i) -> bool {
    switch (i) {
      case 0:
        return r.read_string(s.id);
      case 1:
        return read_lnglat(r, s.at);
      case 2:
        // The sequence callback appends, so whatever the list held has to go first.
        s.order_ids.clear();
        return r.read_seq([&] {
          s.order_ids.emplace_back();
          return r.read_i64(s.order_ids.back());
        });
      case 3:
        return read_optional(r, s.stop_number, [&](std::int64_t& v) { return r.read_i64(v); });
      case 4:
        return r.read_bool(s.is_end);
      case 5:
        return read_optional(r, s.approach_m, [&](double& v) { return r.read_f64(v); });
      case 6:
        return read_optional(r, s.arrive_m, [&](double& v) { return r.read_f64(v); });
      // read_optional takes null as absent, so a stop read here never holds an approach that is
      // itself JSON null.
      case 7:
        return read_optional(r, s.approach, [&](json::Value& v) { return r.parse_value(v); });
      default:
        return r.read_map(s.extra);
    }
  });
}

// The reference from back() is used only while its own stop is read, before the next emplace_back
// can move the vector's storage.
bool read_stops(json::Reader& r, std::vector<NavStop>& out) {
  return r.read_seq([&] {
    out.emplace_back();
    return read_stop(r, out.back());
  });
}

// Reads one whole argument text with `read`, then checks that only
// whitespace follows.
template <class T, class F>
Result<T> read_text(std::string_view text, F read) {
  json::Reader r(text);
  T out{};
  // The end check runs only after a successful read. A list text such as ["a"] ["b"] reads its
  // first array and then fails here, so the caller gets the fault and no partial list.
  if (!read(r, out) || !r.end()) return Result<T>::failure(r.error_text());
  return out;
}

}  // namespace

// Case numbers follow kStartFields, from "from" at 0 to "avoid" at 8 in the default branch. Both
// lists are cleared before reading because their readers append.
Result<StartParams> read_start_params(std::string_view text) {
  return read_text<StartParams>(text, [](json::Reader& r, StartParams& p) {
    return r.read_struct(kStartShape, [&](std::size_t i) -> bool {
      switch (i) {
        case 0:
          return read_lnglat(r, p.from);
        case 1:
          return read_optional(r, p.heading, [&](double& v) { return r.read_f64(v); });
        case 2:
          p.stops.clear();
          return read_stops(r, p.stops);
        case 3:
          return r.read_string(p.costing);
        case 4:
          return r.read_string(p.language);
        case 5:
          return r.read_string(p.units);
        case 6:
          return r.read_map(p.extra);
        case 7:
          return r.read_u8(p.alternatives);
        default:
          p.avoid.clear();
          return read_strings(r, p.avoid);
      }
    });
  });
}

Result<FreeDriveParams> read_free_drive_params(std::string_view text) {
  // Trimming comes first so that blank text never reaches the reader. It also lets Unicode
  // whitespace surround a real value, which the other readers here do not strip.
  std::string_view t = json::trim_unicode_whitespace(text);
  if (t.empty()) return FreeDriveParams{};
  return read_text<FreeDriveParams>(t, [](json::Reader& r, FreeDriveParams& p) {
    return r.read_struct(kFreeDriveShape, [&](std::size_t i) -> bool {
      switch (i) {
        case 0:
          return r.read_string(p.costing);
        case 1:
          return r.read_string(p.language);
        case 2:
          return r.read_string(p.units);
        default:
          return r.read_map(p.extra);
      }
    });
  });
}

// Blank text has no special case here; it goes to the reader as it stands.
Result<std::vector<NavStop>> read_stop_list(std::string_view text) {
  return read_text<std::vector<NavStop>>(text, read_stops);
}

// The strings are taken as they come: duplicates and empty strings stay in the list, in the order
// of the text.
Result<std::vector<std::string>> read_stop_ids(std::string_view text) {
  return read_text<std::vector<std::string>>(text, read_strings);
}

Result<std::vector<std::string>> read_avoid_list(std::string_view text) {
  return read_text<std::vector<std::string>>(text, read_strings);
}

namespace {

// An object kept whole (a map), written member by member.
void write_map(json::Writer& w, const json::Object& o) {
  w.begin_object();
  for (const json::Member& m : o) w.key(m.key).value(m.value);
  w.end_object();
}

}  // namespace

void write_lnglat(json::Writer& w, const LngLat& p) {
  w.begin_object().key("lat").number(p.lat).key("lng").number(p.lng).end_object();
}

// "state" is not among kStopFields, so write_stops leaves it at its empty default when it writes
// stops that are to be read back.
void write_stop(json::Writer& w, const NavStop& s, std::string_view state) {
  w.begin_object();
  if (s.approach) w.key("approach").value(*s.approach);
  if (s.approach_m) w.key("approach_m").number(*s.approach_m);
  if (s.arrive_m) w.key("arrive_m").number(*s.arrive_m);
  w.key("at");
  write_lnglat(w, s.at);
  if (!s.extra.empty()) {
    w.key("extra");
    write_map(w, s.extra);
  }
  w.key("id").string(s.id);
  w.key("is_end").boolean(s.is_end);
  w.key("order_ids").begin_array();
  for (std::int64_t id : s.order_ids) w.int64(id);
  w.end_array();
  if (!state.empty()) w.key("state").string(state);
  // An absent number is written as null, which read_optional turns back into an absent one.
  w.key("stop_number");
  if (s.stop_number)
    w.int64(*s.stop_number);
  else
    w.null();
  w.end_object();
}

void write_stops(json::Writer& w, const std::vector<NavStop>& stops) {
  w.begin_array();
  for (const NavStop& s : stops) write_stop(w, s);
  w.end_array();
}

void write_strings(json::Writer& w, const std::vector<std::string>& words) {
  w.begin_array();
  for (const std::string& s : words) w.string(s);
  w.end_array();
}

void write_start_params(json::Writer& w, const StartParams& p) {
  w.begin_object();
  // Held in 8 bits, as read_u8 fills it, and widened only for the writer.
  w.key("alternatives").uint64(p.alternatives);
  w.key("avoid");
  write_strings(w, p.avoid);
  w.key("costing").string(p.costing);
  w.key("extra");
  write_map(w, p.extra);
  w.key("from");
  write_lnglat(w, p.from);
  w.key("heading").optional_number(p.heading);
  w.key("language").string(p.language);
  w.key("stops");
  write_stops(w, p.stops);
  w.key("units").string(p.units);
  w.end_object();
}

void write_free_drive_params(json::Writer& w, const FreeDriveParams& p) {
  w.begin_object();
  w.key("costing").string(p.costing);
  w.key("extra");
  write_map(w, p.extra);
  w.key("language").string(p.language);
  w.key("units").string(p.units);
  w.end_object();
}

}  // namespace kelo
