// Running out of memory inside any command: the allocation hook of this test
// program makes the n-th allocation fail, for every n of a whole drive (start,
// answers, fixes, ticks, stop commands, free drive, the journal). Each export
// must then answer normally, with the error "out of memory", or NULL, never
// crash or leak; and the handle must afterwards drive a normal route to
// arrival.
//
// Every n is tried: a drive makes under a thousand allocations, so the whole
// sweep takes seconds even under AddressSanitizer, whose leak check at exit
// covers every run. KELO_OOM_STRIDE=k tries every k-th n only, for a quick
// look; scripts/oom-sweep runs the sweep under the sanitizers on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "drive.h"
#include "json/reader.h"
#include "kelo.h"

// The replacements below pair the global new and delete with malloc and free,
// which g++ cannot see through once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

// The hook: while armed, counts allocations and fails the one whose number
// comes up. Only the exports run armed; the test's own checks do not.
std::atomic<bool> armed{false};
std::atomic<long> countdown{0};
std::atomic<long> counted{0};

bool fail_now() {
  if (!armed.load(std::memory_order_relaxed)) return false;
  counted.fetch_add(1, std::memory_order_relaxed);
  return countdown.fetch_sub(1, std::memory_order_relaxed) == 1;
}

void* allocate(std::size_t n) {
  if (fail_now()) return nullptr;
  return std::malloc(n == 0 ? 1 : n);
}

void* allocate_aligned(std::size_t n, std::size_t align) {
  if (fail_now()) return nullptr;
  std::size_t size = (n + align - 1) / align * align;
  return std::aligned_alloc(align, size == 0 ? align : size);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = allocate_aligned(n, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  if (void* p = allocate_aligned(n, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

namespace kelo::test {
namespace {

// One export's result: normal text, the out-of-memory error, or NULL. Every
// text must be whole JSON (a journal: one object per line).
struct Results {
  int out_of_memory = 0;
  int nulls = 0;
  std::vector<std::string> faults;

  enum Form { kJson, kLines, kPlain };
  std::string take(char* s, Form form = kJson) {
    if (s == nullptr) {
      ++nulls;
      return "";
    }
    std::string text(s);
    kelo_free_string(s);
    if (text.find("\"out of memory\"") != std::string::npos) ++out_of_memory;
    std::vector<std::string_view> parts;
    if (form == kPlain) return text;
    if (form == kLines) {
      std::string_view rest = text;
      while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        parts.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      }
    } else {
      parts.push_back(text);
    }
    for (std::string_view part : parts)
      if (!json::parse(part)) faults.push_back("not JSON: " + std::string(part.substr(0, 200)));
    return text;
  }
};

// The id of the last request in the events, or `otherwise`.
std::uint64_t last_id(const std::string& events, std::uint64_t otherwise) {
  std::optional<json::Value> v = json::parse(events);
  if (!v || !v->array()) return otherwise;
  for (const json::Value& e : *v->array()) {
    const json::Value* type = e.find("type");
    const json::Value* id = e.find("id");
    if (type && type->string() && type->string()->rfind("need_", 0) == 0 && id && id->uint_value())
      otherwise = *id->uint_value();
  }
  return otherwise;
}

constexpr const char* kOptions = R"({"share_speeds":true,"off_route_fixes":2,"off_route_ms":0})";

const std::string kStops = "[" + stop_json("a", offset(600)) + "," + stop_json("b", offset(1200)) +
                           "," + stop_json("c", offset(1800)) + "]";

std::string drive_answer() {
  AnswerLeg first{north_line(0, 600), {{0, 30, "Go north.", "Soon north.", "Go on."}}};
  first.attributes.raw = R"({"speed_limits":[[0,3,50],[3,6,30]],"tunnels":[[2,3]]})";
  RouteAnswer a;
  a.trip.legs = {first, {north_line(600, 1200)}, {north_line(1200, 1800)}};
  a.session = "s";
  a.probes = true;
  return to_text(a);
}

std::string road_answer() {
  return "{\"matched\":{\"shape\":\"" + encode_polyline({offset(0), offset(20)}) +
         "\",\"edges\":[{\"begin_shape_index\":0,\"end_shape_index\":1,\"names\":[\"Main "
         "Street\"],\"speed_limit\":50}]},\"ahead\":{\"shape\":\"" +
         encode_polyline(north_line(20, 820)) +
         "\",\"names\":[[0,8,\"Main Street\"]],\"attributes\":{\"speed_limits\":[[0,8,50]]}}}";
}

// A whole drive through every kind of command; each export runs armed, with
// its arguments made before.
void drive(kelo_controller* h, Results& r) {
  auto run = [&](auto&& call, Results::Form form = Results::kJson) {
    armed = true;
    char* s = call();
    armed = false;
    return r.take(s, form);
  };
  const std::string start = "{\"from\":[13.4,52.5],\"alternatives\":1,\"stops\":" + kStops + "}";
  const std::string answer = drive_answer();
  const std::string road = road_answer();
  const std::string new_stops = "[" + stop_json("d", offset(900)) + "]";
  std::int64_t t = 0;
  auto fix = [&](double north, double east = 0.0, double speed = 12.0) {
    LngLat p = offset(north, east);
    t += 1000;
    return run([&] {
      return kelo_update(h, static_cast<std::uint64_t>(t), p.lng, p.lat, speed, 0.0, 5.0);
    });
  };
  armed = true;
  kelo_journal(h, true);
  armed = false;
  std::uint64_t id = last_id(run([&] { return kelo_start(h, start.c_str()); }), 1);
  run([&] { return kelo_route_answer(h, id, answer.c_str()); });
  for (double n = 50; n <= 300; n += 50) fix(n);
  run([&] { return kelo_motion(h, t + 100, 0.2, 0.1, 0.0); });
  for (int k = 1; k <= 4; ++k) run([&] { return kelo_tick(h, t + 1000 * k); });  // signal lost
  t += 4000;
  for (double n : {350, 360, 370}) id = last_id(fix(n, n - 200), id);  // off the route
  run([&] { return kelo_route_failed(h, id); });
  for (int k = 1; k <= 6; ++k) id = last_id(run([&] { return kelo_tick(h, t + 1000 * k); }), id);
  t += 6000;
  run([&] { return kelo_route_answer(h, id, answer.c_str()); });
  for (double n = 400; n <= 600; n += 50) fix(n, 0.0, n < 600 ? 12.0 : 0.0);
  run([&] { return kelo_set_avoid(h, "[\"tolls\"]"); });
  run([&] { return kelo_complete_stop(h, "b"); });
  run([&] { return kelo_reopen_stop(h, "b"); });
  run([&] { return kelo_skip_stop(h, "c"); });
  run([&] { return kelo_complete_stops(h, "[\"b\",\"c\"]"); });
  run([&] { return kelo_set_stops(h, new_stops.c_str()); });
  run([&] { return kelo_accept_faster(h); });
  run([&] { return kelo_choose_alternative(h, 0); });
  run([&] { return kelo_stop_states(h); });
  run([&] { return kelo_stops_left(h); });
  run([&] { return kelo_reports_off(h); });
  run([&] { return kelo_stop(h); });
  // Free drive on a matched road.
  run([&] { return kelo_start_free_drive(h, "{\"costing\":\"bicycle\"}"); });
  fix(0);
  id = last_id(fix(20), id + 1);
  run([&] { return kelo_match_answer(h, id, road.c_str()); });
  for (double n = 40; n <= 160; n += 40) fix(n);
  run([&] { return kelo_journal_take(h); }, Results::kLines);
  run([&] { return kelo_route_parse(answer.c_str()); });
  run([&] { return kelo_language_for("de_AT"); }, Results::kPlain);
}

// After whatever happened, the handle still guides to arrival.
void drive_to_arrival(kelo_controller* h) {
  Results r;
  std::string e = r.take(kelo_start(
      h, ("{\"from\":[13.4,52.5],\"stops\":[" + stop_json("end", offset(600)) + "]}").c_str()));
  r.take(kelo_route_answer(h, last_id(e, 0), route_answer({{north_line(0, 600)}}).c_str()));
  std::string all;
  for (std::int64_t t = 1; t <= 14; ++t) {
    LngLat p = offset(std::min<double>(50.0 * static_cast<double>(t), 600.0));
    all += r.take(kelo_update(h, static_cast<std::uint64_t>(1'000'000 + t * 1000), p.lng, p.lat,
                              t < 12 ? 12.0 : 0.0, 0.0, 5.0));
  }
  EXPECT_NE(all.find("\"type\":\"arrive\""), std::string::npos) << all;
  EXPECT_NE(all.find("\"state\":\"arrived\""), std::string::npos) << all;
  EXPECT_TRUE(r.faults.empty());
}

TEST(OutOfMemory, EveryAllocationOfADriveMayFail) {
  // A clean run counts the allocations.
  Results clean;
  counted = 0;
  countdown = 0;
  armed = true;
  kelo_controller* h = kelo_new(kOptions);
  armed = false;
  ASSERT_NE(h, nullptr);
  drive(h, clean);
  const long total = counted.load();
  ASSERT_TRUE(clean.faults.empty()) << clean.faults.front();
  ASSERT_EQ(clean.out_of_memory, 0);
  drive_to_arrival(h);
  kelo_free(h);
  // The drive reaches a few hundred allocations of many kinds (fewer as the
  // engine allocates less: the request bodies once took most of them).
  ASSERT_GT(total, 200);

  long stride = 1;
  if (const char* s = std::getenv("KELO_OOM_STRIDE")) stride = std::max(1L, std::atol(s));
  int tried = 0, reported = 0, nulls = 0;
  for (long n = 1; n <= total; n += stride) {
    SCOPED_TRACE(n);
    Results r;
    countdown = n;
    armed = true;
    kelo_controller* c = kelo_new(kOptions);
    armed = false;
    if (c == nullptr) {
      // Only the controller's own allocations may fail it.
      c = kelo_new(kOptions);
      ASSERT_NE(c, nullptr);
    } else {
      drive(c, r);
    }
    armed = false;
    countdown = 0;
    ++tried;
    reported += r.out_of_memory;
    nulls += r.nulls;
    ASSERT_TRUE(r.faults.empty()) << r.faults.front();
    drive_to_arrival(c);
    kelo_free(c);
    if (HasFatalFailure()) return;
  }
  std::printf(
      "allocations per drive: %ld; failed %d of them; %d commands answered "
      "\"out of memory\", %d returned NULL\n",
      total, tried, reported, nulls);
  EXPECT_GT(reported, 0);
}

// The exports without a handle keep their own result's shape: the language
// choice needs no memory but the tag's copy, and the route parser answers its
// error object. Neither ever answers the commands' event array.
TEST(OutOfMemory, LanguageAndRouteParseKeepTheirShapes) {
  auto sweep = [](auto&& call, auto&& check) {
    counted = 0;
    countdown = 0;
    armed = true;
    char* clean = call();
    armed = false;
    const long total = counted.load();
    ASSERT_NE(clean, nullptr);
    const std::string expected(clean);
    kelo_free_string(clean);
    for (long n = 1; n <= total; ++n) {
      SCOPED_TRACE(n);
      countdown = n;
      armed = true;
      char* s = call();
      armed = false;
      countdown = 0;
      if (s == nullptr) continue;
      std::string text(s);
      kelo_free_string(s);
      if (text != expected) check(text);
    }
  };
  for (const char* locale : {"de_AT", "zh-Hant-HK", "ZH_sg", "pt-BR", "xx"}) {
    SCOPED_TRACE(locale);
    sweep([&] { return kelo_language_for(locale); },
          [](const std::string& text) { ADD_FAILURE() << "not the tag: " << text; });
  }
  const std::string answer = drive_answer();
  int errors = 0;
  for (const char* text : {answer.c_str(), "{\"trip\":{}}", "{"}) {
    sweep([&] { return kelo_route_parse(text); },
          [&](const std::string& text) {
            EXPECT_EQ(text, "{\"error\":\"out of memory\"}");
            ++errors;
          });
  }
  EXPECT_GT(errors, 0);
}

}  // namespace
}  // namespace kelo::test
