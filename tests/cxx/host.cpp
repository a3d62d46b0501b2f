// A C++ host through kelo.hpp: drives the one-leg Berlin answer to arrival and
// checks what the wrapper adds to kelo.h — the handle's ownership and moves,
// texts with a NUL byte refused, errors as values (or as kelo::Error when
// built with KELO_HPP_EXCEPTIONS). Built with warnings as errors, with and
// without exceptions.
//
// usage: host FIXTURE_DIR   (the folder holding berlin_one_leg.json)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelo.hpp"

namespace {

int failures = 0;
constexpr double kPi = 3.14159265358979323846;

void check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) {
    // The detail as its bytes (a default view has no data: printf's %.*s
    // would be handed a null pointer).
    std::printf("FAILED: %s ", what);
    std::fwrite(detail.data(), 1, detail.size() > 300 ? 300 : detail.size(), stdout);
    std::printf("\n");
    ++failures;
  }
}

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The [lng, lat] points of the first "shape" in a route event's text.
std::vector<std::pair<double, double>> first_shape(const std::string& events) {
  std::vector<std::pair<double, double>> points;
  std::size_t at = events.find("\"shape\":[");
  if (at == std::string::npos) {
    return points;
  }
  const char* p = events.c_str() + at + 9;
  while (*p == '[') {
    char* end = nullptr;
    const double lng = std::strtod(p + 1, &end);
    const double lat = std::strtod(end + 1, &end);
    points.emplace_back(lng, lat);
    p = end + 1;  // past ']'
    if (*p == ',') {
      ++p;
    }
  }
  return points;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* const kStart = R"({"from":{"lng":13.433304,"lat":52.51797},)"
                           R"("stops":[{"id":"end","at":{"lng":13.434275,"lat":52.519601}}]})";

// Start, answer, then fixes every 5 m at 5 m/s along the route's shape and a
// standstill at its end: the drive must arrive.
void drive_to_arrival(const std::string& answer) {
  kelo::Controller nav(R"({"arrive_m": 30})");
  check(static_cast<bool>(nav), "the options decode");
  std::string out = nav.start(kStart);
  check(has(out, R"("type":"need_route")") && has(out, R"("id":1)"), "start asks for route 1", out);
  // Ownership moves with the object; the moved-from one holds no handle.
  kelo::Controller moved(std::move(nav));
  check(!nav && moved, "a move takes the handle");
#ifndef KELO_HPP_EXCEPTIONS
  check(kelo::error_message(nav.stop()) == "no controller", "a moved-from controller has none");
#endif

  out = moved.route_answer(1, answer);
  check(has(out, R"("state":"guiding")"), "the answer starts guidance", out);
  const auto shape = first_shape(out);
  check(shape.size() == 27, "the route event carries the 27 shape points", out);
  if (shape.size() < 2) {
    return;
  }
  std::uint64_t t = 1000000;
  bool arrived = false;
  for (std::size_t i = 0; i + 1 < shape.size() && !arrived; ++i) {
    const auto [lng0, lat0] = shape[i];
    const auto [lng1, lat1] = shape[i + 1];
    const double dy = (lat1 - lat0) * 111195.0;
    const double dx = (lng1 - lng0) * 111195.0 * std::cos(lat0 * kPi / 180.0);
    const double course = std::fmod(std::atan2(dx, dy) * 180.0 / kPi + 360.0, 360.0);
    const int steps = static_cast<int>(std::ceil(std::hypot(dx, dy) / 5.0));
    for (int s = 0; s < steps; ++s, t += 1000) {
      const double f = static_cast<double>(s) / steps;
      out = moved.update(t, lng0 + f * (lng1 - lng0), lat0 + f * (lat1 - lat0), 5.0, course, 5.0);
      check(!kelo::is_error(out), "a fix is taken", out);
      arrived = arrived || has(out, R"("type":"arrive")");
    }
  }
  const auto [lng, lat] = shape.back();
  for (int s = 0; s < 10 && !arrived; ++s, t += 1000) {
    out = moved.update(t, lng, lat, 0.0, NAN, 5.0);
    arrived = has(out, R"("type":"arrive")");
  }
  check(arrived && has(out, R"("state":"arrived")"), "the drive arrives", out);
  check(has(moved.stop_states(), R"("state":"done")"), "the stop is done", moved.stop_states());

  // Move-assigning frees the handle it replaces and takes the other.
  kelo::Controller other("");
  other = std::move(moved);
  check(other && !moved, "move assignment takes the handle");
}

void texts_and_errors() {
  kelo::Controller nav("");
  check(static_cast<bool>(nav), "empty options are the defaults");
  // A view whose text goes on after a NUL byte is refused, not cut short.
  using namespace std::string_view_literals;
  const std::string_view cut = "{\"from\":[13.4,52.5],\"stops\":[]}\0 and more"sv;
#ifdef KELO_HPP_EXCEPTIONS
  bool thrown = false;
  try {
    (void)nav.start(cut);
  } catch (const kelo::Error& e) {
    thrown = e.what() == kelo::nul_message;
  }
  check(thrown, "a text with a NUL byte throws kelo::Error");
  thrown = false;
  try {
    (void)nav.skip_stop("x");
    (void)nav.start(R"({"stops":[{"id":"x"}]})");
  } catch (const kelo::Error& e) {
    thrown = has(e.what(), "start parameters: missing field");
  }
  check(thrown, "an error result throws kelo::Error with the message");
  thrown = false;
  try {
    kelo::Controller bad(R"({"arrive_m": "far"})");
  } catch (const kelo::Error&) {
    thrown = true;
  }
  check(thrown, "options that do not decode throw");
#else
  std::string out = nav.start(cut);
  check(kelo::error_message(out) == kelo::nul_message, "a text with a NUL byte is refused", out);
  check(nav.stop_states() == "[]", "and nothing changed");
  check(kelo::error_message(nav.skip_stop("a\0b"sv)) == kelo::nul_message,
        "a stop id with a NUL byte is refused");
  out = nav.start(R"({"stops":[{"id":"x"}]})");
  check(has(kelo::error_message(out), "start parameters: missing field"),
        "the engine's errors come back as values", out);
  check(!kelo::is_error(nav.start(kStart)), "a good start is no error");
  check(!kelo::Controller(R"({"arrive_m": "far"})"), "options that do not decode give no handle");
  check(kelo::error_message(kelo::Controller().tick(0)) == "no controller",
        "an empty controller answers no controller");
#endif
  check(has(kelo::route_parse("{\"trip\"\0"sv), R"({"error":)"),
        "route_parse refuses a NUL byte with its error object");
  check(kelo::language_for("de_AT") == "de-DE", "language_for");
  check(kelo::language_for("de\0AT"sv) == "en-US", "a locale with a NUL byte counts as none");
  check(kelo::version() == KELO_VERSION_STRING, "header and library versions agree");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: %s FIXTURE_DIR\n", argv[0]);
    return 2;
  }
  const std::string answer = read_file(std::string(argv[1]) + "/berlin_one_leg.json");
  check(!answer.empty(), "the fixture is read");
  drive_to_arrival(answer);
  texts_and_errors();
  std::printf("%s\n", failures == 0 ? "kelo.hpp host: all good" : "kelo.hpp host: failures");
  return failures == 0 ? 0 : 1;
}
