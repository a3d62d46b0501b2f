// Drives one measured call pattern through the exports, for counting
// instructions under callgrind. Only the measured calls are collected (the
// driver switches callgrind's collection on around them), so building the
// trip and starting guidance do not count:
//
//   valgrind --tool=callgrind --collect-atstart=no --instr-atstart=no
//     kelo_fix_driver MODE TRIP [N [SKIP]]
//
// MODE is one of
//   fix          N fixes with kelo_update after SKIP fixes not counted (the
//                first fixes of a trip set up what later fixes reuse)
//   fix-journal  the same with the journal on from the start
//   offroute     the one fix that asks for a reroute: the vehicle drives SKIP
//                fixes along the route, then beside it until the request
//   answer       kelo_route_answer of the trip's answer, N times (default 1)
//   rapidjson    RapidJSON's DOM parse of the same answer text, N times
//   simdjson     simdjson's DOM parse of the same text (parser reused), N times
//   floor        the floor of kelo_route_answer on the same answer, N times:
//                simdjson's DOM parse of its text plus a copy of the text
//                kelo_route_answer returns (bytes= is that text's length)
//   format-floor the floor of the "route" event's own work on the same answer,
//                N times: each leg's cumulative distances computed from its
//                shape, then every shape coordinate and cumulative distance
//                written as shortest digits by Dragonbox's own to_chars (the
//                fastest shortest-digit writer at hand), into one buffer
//
// TRIP is "long_route", "tour:LEGS:POINTS_PER_LEG" (the synthetic tour with
// that many legs, each ending at a stop) or the name of a fixture answer
// (without ".json"). The driver prints "allocations=A calls=C bytes=B" for
// the measured calls, counted by its own allocator.
#include <dragonbox/dragonbox_to_chars.h>
#include <rapidjson/document.h>
#include <simdjson.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "geo/geodesy.h"
#include "json/document.h"
#include "route/reader.h"
#include "trips.h"

namespace {

using kelo::bench::heap_counts;

// Collection is on only inside a Measured scope; allocations are counted there too.
struct Tally {
  std::uint64_t allocations = 0;
  std::uint64_t calls = 0;
  std::uint64_t bytes = 0;
};

template <class F>
void measured(Tally& t, F&& f) {
  // Callgrind runs without instrumenting until the first measured call, so
  // that building a large trip is not slowed down fifty times.
  if (t.calls == 0) CALLGRIND_START_INSTRUMENTATION;
  const std::uint64_t a = heap_counts().allocations;
  CALLGRIND_TOGGLE_COLLECT;
  f();
  CALLGRIND_TOGGLE_COLLECT;
  t.allocations += heap_counts().allocations - a;
  ++t.calls;
}

// Keeps the compiler from dropping a copy nothing reads.
void benchmark_keep(char* p) {
  asm volatile("" : : "r"(p) : "memory");
}

std::size_t taken(char* out) {
  const std::size_t n = out ? std::strlen(out) : 0;
  kelo_free_string(out);
  return n;
}

kelo_controller* guiding(const kelo::bench::Trip& trip, bool journal) {
  kelo_controller* h = kelo_new(nullptr);
  if (journal) kelo_journal(h, true);
  kelo_free_string(kelo_start(h, trip.start_params.c_str()));
  kelo_free_string(kelo_route_answer(h, 1, trip.answer.c_str()));
  return h;
}

char* update(kelo_controller* h, const kelo::bench::HostFix& f) {
  return kelo_update(h, f.time_ms, f.lng, f.lat, f.speed, f.course, f.accuracy);
}

void drive(const kelo::bench::Trip& trip, long n, long skip, bool journal, Tally& t) {
  kelo_controller* h = guiding(trip, journal);
  std::size_t next = 0;
  for (long i = 0; i < skip + n; ++i) {
    if (next >= trip.fixes.size()) {
      kelo_free(h);
      h = guiding(trip, journal);
      next = 0;
    }
    const kelo::bench::HostFix& f = trip.fixes[next++];
    if (i < skip) {
      taken(update(h, f));
      continue;
    }
    char* out = nullptr;
    measured(t, [&] { out = update(h, f); });
    t.bytes += taken(out);
    // The journal grows with every fix; a host takes it now and then.
    if (journal && i % 256 == 255) kelo_free_string(kelo_journal_take(h));
  }
  kelo_free(h);
}

// The fix `k` metres beside fix i of the trip (west of it).
kelo::bench::HostFix beside(const kelo::bench::HostFix& f, double metres) {
  kelo::bench::HostFix g = f;
  g.lng -= metres / 111320.0;
  return g;
}

// Fixes along the route, then 300 m beside it until one asks for a reroute;
// only that one is counted. A first pass finds it, a second measures it.
bool offroute(const kelo::bench::Trip& trip, long along, Tally& t) {
  long asking = -1;
  for (int pass = 0; pass < 2; ++pass) {
    kelo_controller* h = guiding(trip, false);
    for (long i = 0; i < static_cast<long>(trip.fixes.size()); ++i) {
      const kelo::bench::HostFix& f = trip.fixes[static_cast<std::size_t>(i)];
      const kelo::bench::HostFix g = i < along ? f : beside(f, 300.0);
      char* out = nullptr;
      if (pass == 1 && i == asking)
        measured(t, [&] { out = update(h, g); });
      else
        out = update(h, g);
      const bool asks = out && std::strstr(out, "\"reason\":\"off_route\"") != nullptr;
      const std::size_t bytes = taken(out);
      if (pass == 0 && asks && i >= along) {
        asking = i;
        break;
      }
      if (pass == 1 && i == asking) {
        t.bytes += bytes;
        break;
      }
    }
    kelo_free(h);
    if (asking < 0) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s MODE TRIP [N [SKIP]]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const kelo::bench::Trip trip = kelo::bench::find_trip(KELO_FIXTURES_DIR, argv[2]);
  if (trip.fixes.empty()) {
    std::fprintf(stderr, "no trip %s\n", argv[2]);
    return 2;
  }
  const long n = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 1;
  const long skip = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 0;
  Tally t;
  if (mode == "fix" || mode == "fix-journal") {
    drive(trip, n, skip, mode == "fix-journal", t);
  } else if (mode == "offroute") {
    if (!offroute(trip, skip, t)) {
      std::fprintf(stderr, "no fix asked for a reroute\n");
      return 1;
    }
  } else if (mode == "answer") {
    for (long i = 0; i < n; ++i) {
      kelo_controller* h = kelo_new(nullptr);
      kelo_free_string(kelo_start(h, trip.start_params.c_str()));
      char* out = nullptr;
      measured(t, [&] { out = kelo_route_answer(h, 1, trip.answer.c_str()); });
      t.bytes += taken(out);
      kelo_free(h);
    }
  } else if (mode == "rapidjson") {
    for (long i = 0; i < n; ++i) {
      measured(t, [&] {
        rapidjson::Document d;
        d.Parse(trip.answer.data(), trip.answer.size());
        if (d.HasParseError()) std::abort();
      });
    }
  } else if (mode == "simdjson") {
    const simdjson::padded_string padded(trip.answer);
    simdjson::dom::parser parser;
    for (long i = 0; i < n; ++i) {
      measured(t, [&] {
        simdjson::dom::element doc;
        if (parser.parse(padded).get(doc) != simdjson::SUCCESS) std::abort();
      });
    }
  } else if (mode == "floor") {
    kelo_controller* h = kelo_new(nullptr);
    kelo_free_string(kelo_start(h, trip.start_params.c_str()));
    char* answer = kelo_route_answer(h, 1, trip.answer.c_str());
    const std::string written = answer ? answer : "";
    kelo_free_string(answer);
    kelo_free(h);
    const simdjson::padded_string padded(trip.answer);
    simdjson::dom::parser parser;
    std::string copy(written.size() + 1, '\0');
    for (long i = 0; i < n; ++i) {
      measured(t, [&] {
        simdjson::dom::element doc;
        if (parser.parse(padded).get(doc) != simdjson::SUCCESS) std::abort();
        std::memcpy(copy.data(), written.c_str(), written.size() + 1);
        benchmark_keep(copy.data());
      });
      t.bytes += written.size();
    }
  } else if (mode == "format-floor") {
    std::vector<std::vector<kelo::LngLat>> shapes;
    {
      const std::optional<kelo::json::Document> d = kelo::json::parse_document(trip.answer);
      if (!d) std::abort();
      kelo::Result<kelo::Route> r = kelo::read_route_answer(d->root());
      if (!r) std::abort();
      for (const kelo::Leg& leg : r->legs) shapes.push_back(leg.shape);
    }
    for (long i = 0; i < n; ++i) {
      measured(t, [&] {
        std::size_t numbers = 0;
        for (const auto& shape : shapes) numbers += 3 * shape.size();
        std::string out(numbers * 25, '\0');
        char* at = out.data();
        std::vector<double> cum;
        for (const auto& shape : shapes) {
          kelo::compute_cum(shape, cum);
          for (const kelo::LngLat& p : shape) {
            at = jkj::dragonbox::to_chars_n(p.lng, at);
            *at++ = ',';
            at = jkj::dragonbox::to_chars_n(p.lat, at);
            *at++ = ',';
          }
          for (double c : cum) {
            at = jkj::dragonbox::to_chars_n(c, at);
            *at++ = ',';
          }
        }
        t.bytes += static_cast<std::uint64_t>(at - out.data());
        benchmark_keep(out.data());
      });
    }
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  std::printf("allocations=%llu calls=%llu bytes=%llu answer_bytes=%zu shape_points=%zu\n",
              static_cast<unsigned long long>(t.allocations),
              static_cast<unsigned long long>(t.calls), static_cast<unsigned long long>(t.bytes),
              trip.answer.size(), trip.shape_points);
  return 0;
}
