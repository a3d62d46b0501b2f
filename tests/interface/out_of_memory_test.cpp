// Running out of memory inside any command: the allocation hook of this test
// program makes the n-th allocation fail, for every n of a whole drive (start,
// answers, fixes, ticks, stop commands, free drive, the journal). Each export
// must then answer normally, with the error "out of memory", or NULL, never
// crash or leak; and the handle must afterwards drive a normal route to
// arrival. The hook covers operator new and the C heap's malloc and realloc,
// which the answer texts are written and copied with, so the n-th allocation
// may also be one of writing an answer after the controller has acted: the
// events it decided then come with the next answer.
//
// Every n is tried: a drive makes about a thousand allocations, so the whole
// sweep takes seconds even under AddressSanitizer, whose leak check at exit
// covers every run. KELO_OOM_STRIDE=k tries every k-th n only, for a quick
// look; scripts/oom-sweep runs the sweep under the sanitizers on its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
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

// A fix without a speed.
constexpr double kNoSpeed = std::numeric_limits<double>::quiet_NaN();

// The hook: while armed, counts allocations and fails the one whose number
// comes up. Only the exports run armed; the test's own checks do not. With
// `copies_fail`, instead every malloc fails, and nothing else: the library
// calls malloc only to copy an answer's text for the host, after the command
// has run and its answer is written.
bool armed = false;
bool copies_fail = false;
long countdown = 0;
long counted = 0;

bool fail_now() {
  if (!armed) return false;
  ++counted;
  return countdown-- == 1;
}

// The C heap's own functions, found behind this program's replacements
// (under AddressSanitizer, its runtime's). The sanitizer runtime calls malloc
// while it starts, before instrumented code may run, so the replacements and
// these are not instrumented; a malloc asked for while the next one is being
// looked up fails.
#define KELO_UNINSTRUMENTED __attribute__((no_sanitize("address"), no_sanitize("undefined")))
using MallocFn = void* (*)(std::size_t);
using ReallocFn = void* (*)(void*, std::size_t);
MallocFn next_malloc = nullptr;
ReallocFn next_realloc = nullptr;
bool looking_up = false;

template <class F>
KELO_UNINSTRUMENTED F next_symbol(F& slot, const char* name) {
  if (slot != nullptr || looking_up) return slot;
  looking_up = true;
  slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
  looking_up = false;
  return slot;
}
KELO_UNINSTRUMENTED void* system_malloc(std::size_t n) {
  MallocFn f = next_symbol(next_malloc, "malloc");
  return f != nullptr ? f(n) : nullptr;
}
KELO_UNINSTRUMENTED void* system_realloc(void* p, std::size_t n) {
  ReallocFn f = next_symbol(next_realloc, "realloc");
  return f != nullptr ? f(p, n) : nullptr;
}

void* allocate(std::size_t n) {
  if (!copies_fail && fail_now()) return nullptr;
  return system_malloc(n == 0 ? 1 : n);
}

void* allocate_aligned(std::size_t n, std::size_t align) {
  if (!copies_fail && fail_now()) return nullptr;
  std::size_t size = (n + align - 1) / align * align;
  return std::aligned_alloc(align, size == 0 ? align : size);
}

}  // namespace

extern "C" KELO_UNINSTRUMENTED void* malloc(std::size_t n) noexcept {
  if (armed && (copies_fail || fail_now())) return nullptr;
  return system_malloc(n);
}
extern "C" KELO_UNINSTRUMENTED void* realloc(void* p, std::size_t n) noexcept {
  if (armed && !copies_fail && fail_now()) return nullptr;
  return system_realloc(p, n);
}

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
  // The fixes come 50 m apart a second while stating 12 m/s; the one at the
  // stop states no speed, so nothing caps how far the vehicle came.
  for (double n = 400; n <= 600; n += 50) fix(n, 0.0, n < 600 ? 12.0 : kNoSpeed);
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
                              t < 12 ? 12.0 : kNoSpeed, 0.0, 5.0));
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
  const long total = counted;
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

// The exports that answer no events keep their own result's shape: the
// language choice needs no memory but the tag's copy, the route parser
// answers its error object, the stop queries NULL. None ever answers the
// commands' event array.
TEST(OutOfMemory, ExportsWithoutEventsKeepTheirShapes) {
  auto sweep = [](auto&& call, auto&& check) {
    counted = 0;
    countdown = 0;
    armed = true;
    char* clean = call();
    armed = false;
    const long total = counted;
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

  // The stop queries' arrays have no error shape: out of memory they return
  // NULL, never the commands' error array.
  kelo_controller* h = kelo_new(kOptions);
  Results r;
  r.take(kelo_start(h, ("{\"from\":[13.4,52.5],\"stops\":" + kStops + "}").c_str()));
  for (auto query : {kelo_stop_states, kelo_stops_left})
    sweep([&] { return query(h); },
          [](const std::string& text) { ADD_FAILURE() << "not the stop list: " << text; });
  kelo_free(h);
}

// The events of two answers as the one array a host would have got had they
// come together.
std::string joined(const std::string& a, const std::string& b) {
  if (a == "[]") return b;
  if (b == "[]") return a;
  return a.substr(0, a.size() - 1) + "," + b.substr(1);
}

bool is_out_of_memory(const std::string& text) {
  return text == R"([{"message":"out of memory","type":"error"}])";
}

// A route answer whose answer cannot be written: the route is installed and
// the request it answers is done, so a retry of the same answer is stale; the
// events come with the next answer instead, before that command's own ones.
// Every allocation of the answer fails in turn: wherever it falls, the host
// that retries the answer gets what an unfailed answer gives, and the host
// that goes on with its next fix gets the answer's events first.
TEST(OutOfMemory, EventsOfAnAnswerNotWrittenComeWithTheNextAnswer) {
  const std::string start = "{\"from\":[13.4,52.5],\"alternatives\":1,\"stops\":" + kStops + "}";
  const std::string answer = drive_answer();
  const LngLat p = offset(50);
  auto begin = [&] {
    kelo_controller* h = kelo_new(kOptions);
    Results r;
    r.take(kelo_start(h, start.c_str()));
    return h;
  };
  auto fix = [&](kelo_controller* h) {
    Results r;
    return r.take(kelo_update(h, 1000, p.lng, p.lat, 12.0, 0.0, 5.0));
  };
  auto answer_armed = [&](kelo_controller* h, long n) {
    Results r;
    counted = 0;
    countdown = n;
    armed = true;
    char* s = kelo_route_answer(h, 1, answer.c_str());
    armed = false;
    countdown = 0;
    return r.take(s);
  };

  kelo_controller* clean = begin();
  const std::string answered = answer_armed(clean, 0);
  const long total = counted;
  const std::string fixed = fix(clean);
  kelo_free(clean);
  ASSERT_NE(answered.find("\"type\":\"route\""), std::string::npos) << answered;
  ASSERT_NE(answered.find("\"state\":\"guiding\""), std::string::npos) << answered;
  ASSERT_NE(fixed.find("\"type\":\"progress\""), std::string::npos) << fixed;

  int held = 0;
  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    for (bool retry : {true, false}) {
      SCOPED_TRACE(retry ? "the host retries the answer" : "the host goes on");
      kelo_controller* h = begin();
      const std::string first = answer_armed(h, n);
      if (!is_out_of_memory(first)) {
        EXPECT_EQ(first, answered);
      } else if (retry) {
        Results r;
        EXPECT_EQ(r.take(kelo_route_answer(h, 1, answer.c_str())), answered);
        EXPECT_EQ(fix(h), fixed);
      } else {
        const std::string next = fix(h);
        if (next == joined(answered, fixed)) {
          ++held;
        } else {
          // Cut short inside the controller: nothing changed, and the
          // answer given again is followed as if it came first.
          EXPECT_EQ(next.find("\"type\":\"route\""), std::string::npos) << next;
          Results r;
          EXPECT_EQ(r.take(kelo_route_answer(h, 1, answer.c_str())), answered);
        }
      }
      kelo_free(h);
    }
  }
  // The answer's text is written and copied last: at least those
  // allocations fail after the route is installed.
  std::printf("allocations of the answer: %ld; %d of them fail after the route is installed\n",
              total, held);
  EXPECT_GT(held, 0);
}

// A whole drive in which the copy of every answer for the host fails (every
// malloc while a command runs; answers longer than a few kilobytes are handed
// over in the block they were written in and need none): each failed command
// answers "out of memory", and its events come with the next answer that can
// be handed over. Every event reaches the host exactly once and in order, so
// the answers joined, without the errors, are those of an unfailed drive, and
// the handle reaches arrival.
TEST(OutOfMemory, NoEventIsLostWhenAnswersCannotBeHandedOver) {
  const std::string start =
      "{\"from\":[13.4,52.5],\"alternatives\":1,\"stops\":[" + stop_json("end", offset(600)) + "]}";
  const std::string answer = route_answer({{north_line(0, 600)}});
  std::vector<std::function<char*(kelo_controller*)>> commands;
  commands.push_back([&](kelo_controller* h) { return kelo_start(h, start.c_str()); });
  commands.push_back([&](kelo_controller* h) { return kelo_route_answer(h, 1, answer.c_str()); });
  for (std::int64_t t = 1; t <= 14; ++t) {
    const LngLat p = offset(std::min<double>(50.0 * static_cast<double>(t), 600.0));
    commands.push_back([t, p](kelo_controller* h) {
      return kelo_update(h, static_cast<std::uint64_t>(t * 1000), p.lng, p.lat,
                         t < 12 ? 12.0 : kNoSpeed, 0.0, 5.0);
    });
    if (t % 4 == 0)
      commands.push_back(
          [t](kelo_controller* h) { return kelo_motion(h, t * 1000 + 1, 0.1, 0, 0); });
    if (t % 5 == 0)
      commands.push_back([t](kelo_controller* h) { return kelo_tick(h, t * 1000 + 2); });
  }
  commands.push_back([](kelo_controller* h) { return kelo_stop(h); });

  auto run = [&](bool failing) {
    kelo_controller* h = kelo_new(kOptions);
    Results r;
    std::string all = "[]";
    int errors = 0;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      // The last command's answer goes through, with whatever is held.
      copies_fail = failing && i + 1 < commands.size();
      armed = true;
      char* s = commands[i](h);
      armed = false;
      copies_fail = false;
      const std::string text = r.take(s);
      if (is_out_of_memory(text))
        ++errors;
      else
        all = joined(all, text);
    }
    EXPECT_TRUE(r.faults.empty());
    EXPECT_EQ(r.nulls, 0);
    kelo_free(h);
    return std::make_pair(all, errors);
  };
  const auto [unfailed, no_errors] = run(false);
  const auto [failed, errors] = run(true);
  EXPECT_EQ(no_errors, 0);
  EXPECT_GT(errors, 10);
  EXPECT_NE(unfailed.find("\"type\":\"arrive\""), std::string::npos) << unfailed;
  EXPECT_NE(unfailed.find("\"state\":\"arrived\""), std::string::npos) << unfailed;
  std::printf("%d of %zu answers could not be handed over\n", errors, commands.size());
  EXPECT_EQ(failed, unfailed);
}

}  // namespace
}  // namespace kelo::test
