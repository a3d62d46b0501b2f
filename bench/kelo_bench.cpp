// The performance table: per-fix cost of kelo_update while guiding, reading a
// large routing answer (beside simdjson and RapidJSON), writing the "route"
// event (beside RapidJSON's writer) and the memory a controller keeps per
// shape point, each checked against its budget.
//
//   kelo_bench [--fixtures=DIR] [--instructions=FILE] [benchmark flags]
//
// FILE holds "trip instructions-per-fix" lines from the callgrind runs of
// kelo_fix_driver (scripts/bench makes it). Figures are medians of the
// repetitions, in CPU time.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "json/document.h"
#include "json/reader.h"
#include "json/writer.h"
#include "kelo.h"
#include "rapidjson_route.h"
#include "route/reader.h"
#include "trips.h"
#include "wire/events.h"

namespace kelo::bench {
namespace {

// ---------------------------------------------------------------- budgets

constexpr double kMaxAllocsPerFix = 3.0;
// Our JSON reader is the document parse, what kelo_route_answer reads answers with.
constexpr double kMinParseVsRapidjson = 1.0;  // our MB/s over RapidJSON's
constexpr double kMaxSimdjsonVsParse = 2.5;   // simdjson's MB/s over ours
constexpr double kMaxBytesPerPoint = 40.0;

// ---------------------------------------------------------------- benchmarks

void bm_update(benchmark::State& state, Driver* d) {
  std::uint64_t excluded = 0;
  std::uint64_t bytes = 0;
  const std::uint64_t a0 = heap_counts().allocations;
  for (auto _ : state) {
    if (d->at_end()) {
      // The trip is driven to its end: guidance starts again, untimed and
      // uncounted.
      state.PauseTiming();
      const std::uint64_t b = heap_counts().allocations;
      d->restart();
      excluded += heap_counts().allocations - b;
      state.ResumeTiming();
    }
    bytes += d->feed_next();
  }
  const double allocs = static_cast<double>(heap_counts().allocations - a0 - excluded);
  state.counters["allocs"] = benchmark::Counter(allocs, benchmark::Counter::kAvgIterations);
  state.counters["out_bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void bm_route_answer(benchmark::State& state, const Trip* trip) {
  std::size_t out_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kelo_controller* h = kelo_new(nullptr);
    kelo_free_string(kelo_start(h, trip->start_params.c_str()));
    state.ResumeTiming();
    char* out = kelo_route_answer(h, 1, trip->answer.c_str());
    state.PauseTiming();
    out_bytes = std::strlen(out);
    kelo_free_string(out);
    kelo_free(h);
    state.ResumeTiming();
  }
  state.counters["out_bytes"] = static_cast<double>(out_bytes);
}

// The floor of kelo_route_answer: simdjson's DOM parse of the answer (the
// parser reused, as in the simdjson row) and a copy of the text
// kelo_route_answer returns (into memory already touched, so that neither
// side's page faults count here).
void bm_answer_floor(benchmark::State& state, const Trip* trip) {
  kelo_controller* h = kelo_new(nullptr);
  kelo_free_string(kelo_start(h, trip->start_params.c_str()));
  char* returned = kelo_route_answer(h, 1, trip->answer.c_str());
  const std::string text = returned ? returned : "";
  kelo_free_string(returned);
  kelo_free(h);
  const simdjson::padded_string padded(trip->answer);
  simdjson::dom::parser parser;
  std::string copy(text.size() + 1, '\0');
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) state.SkipWithError("not parsed");
    std::memcpy(copy.data(), text.c_str(), text.size() + 1);
    benchmark::DoNotOptimize(copy.data());
  }
}

// Heap allocations per iteration of a parse benchmark.
class AllocsPerParse {
 public:
  AllocsPerParse() : start_(heap_counts().allocations) {}
  void report(benchmark::State& state) const {
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(heap_counts().allocations - start_),
                           benchmark::Counter::kAvgIterations);
  }

 private:
  std::uint64_t start_;
};

// The document is dropped inside the timing, as an answer's is.
void bm_parse_document(benchmark::State& state, const std::string* text) {
  AllocsPerParse allocs;
  for (auto _ : state) {
    std::optional<json::Document> d = json::parse_document(*text);
    if (!d) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(d);
  }
  allocs.report(state);
}

void bm_parse_kelo(benchmark::State& state, const std::string* text) {
  AllocsPerParse allocs;
  for (auto _ : state) {
    std::optional<json::Value> v = json::parse(*text);
    if (!v) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(v);
  }
  allocs.report(state);
}

// The same, with the freeing of the tree left out of the timing.
void bm_parse_kelo_unfreed(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    auto* v = new std::optional<json::Value>(json::parse(*text));
    if (!*v) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(v);
    state.PauseTiming();
    delete v;
    state.ResumeTiming();
  }
}

void bm_read_route(benchmark::State& state, const std::string* text) {
  const std::optional<json::Document> d = json::parse_document(*text);
  for (auto _ : state) {
    Result<Route> r = read_route_answer(d->root());
    benchmark::DoNotOptimize(r);
  }
}

void bm_parse_rapidjson(benchmark::State& state, const std::string* text) {
  AllocsPerParse allocs;
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text->data(), text->size());
    if (d.HasParseError()) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(d);
  }
  allocs.report(state);
}

void bm_parse_rapidjson_exact(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseFullPrecisionFlag>(text->data(), text->size());
    if (d.HasParseError()) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(d);
  }
}

void bm_parse_simdjson(benchmark::State& state, const std::string* text) {
  const simdjson::padded_string padded(*text);
  simdjson::dom::parser parser;  // reused from parse to parse, as it is meant to be
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(doc);
  }
}

void bm_write_kelo(benchmark::State& state, const Events* events) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    json::Buffer out;
    events_to_json_array(out, *events);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["out_bytes"] = static_cast<double>(bytes);
}

void bm_write_rapidjson(benchmark::State& state, const Route* route) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    RjWriter w(buffer);
    rj_route_event(w, *route);
    bytes = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.counters["out_bytes"] = static_cast<double>(bytes);
}

// ---------------------------------------------------------------- results

struct Figure {
  double seconds = 0.0;  // CPU time per iteration
  std::map<std::string, double> counters;
  bool present = false;
};

// Keeps the medians (or the single runs when there is one repetition).
class Collector : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      if (r.error_occurred || !(median || single)) continue;
      Figure f;
      f.seconds = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      for (const auto& [name, c] : r.counters) f.counters[name] = c.value;
      f.present = true;
      figures[r.run_name.function_name] = f;
      std::fprintf(stderr, "  %-40s %12.1f ns\n", r.run_name.function_name.c_str(),
                   f.seconds * 1e9);
    }
  }
  std::map<std::string, Figure> figures;
};

struct Memory {
  double held_per_point = 0.0;     // controller after install
  double route_per_point = 0.0;    // the Route record alone, as the reader builds it
  double peak_per_point = 0.0;     // heap peak while the answer is installed
  double driving_per_point = 0.0;  // controller after 1000 fixes
  double shape_per_point = 0.0;    // shape and cumulative distances
  double peak_bytes = 0.0;         // heap peak while installing, above what was live before
  double held_bytes = 0.0;         // held after install
  double returned_bytes = 0.0;     // the text kelo_route_answer returned
};

Memory measure_memory(const Trip& trip) {
  Memory m;
  const double points = static_cast<double>(trip.shape_points);
  {
    std::optional<json::Document> d = json::parse_document(trip.answer);
    const std::int64_t before = heap_counts().live_bytes;
    Result<Route> r = read_route_answer(d->root());
    m.route_per_point = static_cast<double>(heap_counts().live_bytes - before) / points;
    std::size_t shape_bytes = 0;
    for (const Leg& leg : r->legs)
      shape_bytes += leg.shape.capacity() * sizeof(LngLat) + leg.cum.capacity() * sizeof(double);
    m.shape_per_point = static_cast<double>(shape_bytes) / points;
  }
  kelo_controller* h = kelo_new(nullptr);
  kelo_free_string(kelo_start(h, trip.start_params.c_str()));
  const std::int64_t before = heap_counts().live_bytes;
  reset_peak();
  char* returned = kelo_route_answer(h, 1, trip.answer.c_str());
  m.returned_bytes = returned ? static_cast<double>(std::strlen(returned) + 1) : 0.0;
  kelo_free_string(returned);
  const HeapCounts after = heap_counts();
  m.held_per_point = static_cast<double>(after.live_bytes - before) / points;
  m.peak_per_point = static_cast<double>(after.peak_bytes - before) / points;
  m.peak_bytes = static_cast<double>(after.peak_bytes - before);
  m.held_bytes = static_cast<double>(after.live_bytes - before);
  for (std::size_t i = 0; i < 1000 && i < trip.fixes.size(); ++i) {
    const HostFix& f = trip.fixes[i];
    kelo_free_string(kelo_update(h, f.time_ms, f.lng, f.lat, f.speed, f.course, f.accuracy));
  }
  m.driving_per_point = static_cast<double>(heap_counts().live_bytes - before) / points;
  kelo_free(h);
  return m;
}

// One line of the callgrind counts that scripts/bench makes.
struct Count {
  double instructions = 0.0;  // per measured call
  double allocations = 0.0;   // per measured call
  double answer_bytes = 0.0;  // of the trip's routing answer
  double written = 0.0;       // bytes returned per measured call
};

// The answers counted beside their floors: 13 KB, 1 MB, 5 MB and 29 MB.
constexpr const char* kAnswerTrips[] = {"tour:1:1000", "tour:20:5000", "long_route",
                                        "tour:1:3000000"};

std::map<std::string, Count> read_instructions(const std::string& path) {
  std::map<std::string, Count> out;
  if (path.empty()) return out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    Count c;
    if (!(fields >> name >> c.instructions >> c.allocations >> c.answer_bytes)) continue;
    if (!(fields >> c.written)) c.written = 0.0;
    out[name] = c;
  }
  return out;
}

std::string budget_line(bool met, const std::string& text) {
  return std::string(met ? "  met      " : "  NOT MET  ") + text;
}

// The scaling rows and the budgets counted in instructions (callgrind).
void print_instruction_budgets(const std::map<std::string, Count>& counts) {
  auto get = [&](const std::string& name) -> Count {
    auto it = counts.find(name);
    return it == counts.end() ? Count{-1.0, -1.0, 0.0} : it->second;
  };
  std::printf("\n5. Instructions (callgrind) of what the host calls\n\n");
  std::printf("| kelo_update, synthetic tour | instructions/fix | allocations/fix |\n");
  std::printf("|---|---:|---:|\n");
  const struct {
    const char* name;
    const char* what;
  } rows[] = {
      {"fix/tour:20:5000", "steady: 100k points, 20 stops"},
      {"journal/tour:20:5000", "the same, journal on"},
      {"scale/tour:1:1000", "1k points, 1 leg, fixes 10 to 60 s (in the first town)"},
      {"scale/tour:1:100000", "100k points, 1 leg, the same"},
      {"scale/tour:1:1000000", "1M points, 1 leg, the same"},
      {"scale/tour:20:5000", "100k points, 20 stops, the same"},
      {"scale/tour:200:500", "100k points, 200 stops, the same"},
      {"offroute/tour:20:5000", "the off-route fix that asks for a reroute, 20 stops"},
      {"offroute/tour:200:500", "the off-route fix that asks for a reroute, 200 stops"},
  };
  for (const auto& r : rows) {
    const Count c = get(r.name);
    std::printf("| %s | %.0f | %.2f |\n", r.what, c.instructions, c.allocations);
  }
  std::printf("\n| reading an answer | answer bytes | instructions | per MB |\n");
  std::printf("|---|---:|---:|---:|\n");
  const struct {
    const char* name;
    const char* what;
  } reads[] = {
      {"answer/tour:1:1000", "kelo_route_answer, 1k points"},
      {"answer/tour:20:5000", "kelo_route_answer, 100k points"},
      {"answer/long_route", "kelo_route_answer, long_route"},
      {"answer/tour:1:3000000", "kelo_route_answer, 3M points"},
      {"rapidjson/tour:20:5000", "RapidJSON DOM parse, 100k points"},
      {"simdjson/tour:20:5000", "simdjson DOM parse, 100k points"},
  };
  for (const auto& r : reads) {
    const Count c = get(r.name);
    std::printf("| %s | %.0f | %.0f | %.1fM |\n", r.what, c.answer_bytes, c.instructions,
                c.answer_bytes > 0 ? c.instructions / c.answer_bytes : 0.0);
  }
  // Each answer beside its floor (simdjson's DOM parse of the answer and a
  // copy of the text returned) and the floor of the output format's own work
  // (the same cumulative distances computed, the same shape coordinates and
  // distances written as shortest digits by Dragonbox): what is left above
  // the two is what the reader, the route record and the writer add.
  std::printf(
      "\n| answer | MB | returned MB | kelo_route_answer | floor: parse + copy | x floor | "
      "format's own floor | left above both |\n|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const char* trip : kAnswerTrips) {
    const Count c = get(std::string("answer/") + trip);
    const Count f = get(std::string("floor/") + trip);
    const Count g = get(std::string("format-floor/") + trip);
    std::printf("| %s | %.2f | %.2f | %.0f | %.0f | %.1f | %.0f | %.0f |\n", trip,
                c.answer_bytes / 1e6, c.written / 1e6, c.instructions, f.instructions,
                f.instructions > 0 ? c.instructions / f.instructions : 0.0, g.instructions,
                c.instructions - f.instructions - g.instructions);
  }

  std::printf("\nInstruction budgets\n\n");
  char line[240];
  const Count steady = get("fix/tour:20:5000");
  std::snprintf(line, sizeof line, "steady fix, 100k points, 20 stops: at most 25000: %.0f",
                steady.instructions);
  std::printf("%s\n", budget_line(steady.instructions <= 25000.0, line).c_str());

  const Count small = get("scale/tour:1:1000");
  const Count huge = get("scale/tour:1:1000000");
  const double flat = small.instructions > 0 ? huge.instructions / small.instructions : 0.0;
  std::snprintf(line, sizeof line,
                "a fix on a 1M-point leg at most 1.2x one on a 1k-point leg: %.2fx", flat);
  std::printf("%s\n", budget_line(flat > 0 && flat <= 1.2, line).c_str());

  const Count one = get("scale/tour:1:100000");
  const Count many = get("scale/tour:200:500");
  const double per_stop = (many.instructions - one.instructions) / 199.0;
  std::snprintf(line, sizeof line, "each further remaining stop at most 450 per fix: %.0f",
                per_stop);
  std::printf("%s\n", budget_line(per_stop <= 450.0, line).c_str());

  std::snprintf(line, sizeof line,
                "at most one allocation per fix with up to 200 stops: %.2f (20 stops %.2f)",
                many.allocations, steady.allocations);
  std::printf("%s\n",
              budget_line(many.allocations <= 1.0 && steady.allocations <= 1.0, line).c_str());

  const Count off = get("offroute/tour:200:500");
  const double per_byte = off.written > 0 ? off.instructions / off.written : 0.0;
  std::snprintf(line, sizeof line,
                "the off-route fix asking for a reroute, 200 stops: at most 4 instructions per "
                "byte written: %.2f (%.0f instructions, %.0f bytes)",
                per_byte, off.instructions, off.written);
  std::printf("%s\n", budget_line(per_byte > 0 && per_byte <= 4.0, line).c_str());

  double worst = 0.0;
  for (const char* name : {"answer/tour:1:1000", "answer/tour:20:5000", "answer/long_route"}) {
    const Count c = get(name);
    if (c.answer_bytes > 0) worst = std::max(worst, c.instructions / c.answer_bytes);
  }
  const Count rapid = get("rapidjson/tour:20:5000");
  const Count simd = get("simdjson/tour:20:5000");
  const Count answer = get("answer/tour:20:5000");
  std::snprintf(line, sizeof line,
                "kelo_route_answer at most 100M instructions per MB, 13 KB to 5 MB: %.0fM "
                "(%.1fx RapidJSON's DOM parse, %.1fx simdjson's)",
                worst, rapid.instructions > 0 ? answer.instructions / rapid.instructions : 0.0,
                simd.instructions > 0 ? answer.instructions / simd.instructions : 0.0);
  std::printf("%s\n", budget_line(worst > 0 && worst <= 100.0, line).c_str());

  double least = 0.0, most = 0.0, over_floor = 0.0;
  for (const char* trip : kAnswerTrips) {
    const Count c = get(std::string("answer/") + trip);
    const Count f = get(std::string("floor/") + trip);
    if (c.answer_bytes <= 0 || c.instructions <= 0) {
      most = 1e9;  // not measured
      continue;
    }
    const double per = c.instructions / c.answer_bytes;
    least = least == 0.0 ? per : std::min(least, per);
    most = std::max(most, per);
    if (std::string(trip) != "tour:1:1000")
      over_floor = std::max(over_floor, f.instructions > 0 ? c.instructions / f.instructions : 1e9);
  }
  const double spread = least > 0 ? most / least : 0.0;
  std::snprintf(
      line, sizeof line,
      "kelo_route_answer's instructions per MB flat within 1.3x from 13 KB to 29 MB: %.2fx "
      "(%.0fM to %.0fM)",
      spread, least, most);
  std::printf("%s\n", budget_line(spread > 0 && spread <= 1.3, line).c_str());
  std::snprintf(line, sizeof line,
                "kelo_route_answer on 1, 5 and 29 MB at most 10x its floor (simdjson DOM parse "
                "+ copy of the text returned), in instructions: worst %.1fx",
                over_floor);
  std::printf("%s\n", budget_line(over_floor > 0 && over_floor <= 10.0, line).c_str());

  const Count lib = get("size/libkelo.so");
  std::snprintf(line, sizeof line,
                "the stripped shared library at most 600 KB (x86-64 here): %.0f bytes",
                lib.instructions);
  std::printf("%s\n",
              budget_line(lib.instructions > 0 && lib.instructions <= 600000.0, line).c_str());

  const Count journal = get("journal/tour:20:5000");
  const double more = steady.instructions > 0 ? journal.instructions / steady.instructions : 0.0;
  std::snprintf(line, sizeof line,
                "journal on: at most 2 allocations and 10%% more instructions per fix: "
                "%.2f allocations, %+.0f%%",
                journal.allocations, (more - 1.0) * 100.0);
  std::printf("%s\n",
              budget_line(journal.allocations <= 2.0 && more > 0 && more <= 1.10, line).c_str());
}

int run(int argc, char** argv) {
  std::string fixtures = KELO_FIXTURES_DIR;
  std::string instructions_file;
  // Our own flags; the rest go to the benchmark library.
  std::vector<char*> args;
  std::vector<std::string> defaults = {"--benchmark_repetitions=5",
                                       "--benchmark_enable_random_interleaving=true",
                                       "--benchmark_min_time=0.2"};
  bool given[3] = {false, false, false};
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--fixtures=", 0) == 0) {
      fixtures = a.substr(11);
      continue;
    }
    if (a.rfind("--instructions=", 0) == 0) {
      instructions_file = a.substr(15);
      continue;
    }
    for (int k = 0; k < 3; ++k)
      if (a.rfind(defaults[k].substr(0, defaults[k].find('=') + 1), 0) == 0) given[k] = true;
    args.push_back(argv[i]);
  }
  for (int k = 0; k < 3; ++k)
    if (!given[k]) args.push_back(defaults[k].data());
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);

  std::fprintf(stderr, "building the trips...\n");
  const std::vector<Trip> trips = all_trips(fixtures);
  const Trip& tour = trips.front();
  const Memory memory = measure_memory(tour);

  std::vector<std::unique_ptr<Driver>> drivers;
  for (const Trip& t : trips) {
    drivers.push_back(std::make_unique<Driver>(t));
    benchmark::RegisterBenchmark(("update/" + t.name).c_str(), bm_update, drivers.back().get())
        ->Unit(benchmark::kNanosecond);
  }
  const std::string* text = &tour.answer;
  benchmark::RegisterBenchmark("answer/kelo_route_answer", bm_route_answer, &tour)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("answer/floor", bm_answer_floor, &tour)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("answer/read_route", bm_read_route, text)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("parse/kelo_document", bm_parse_document, text)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("parse/kelo_json", bm_parse_kelo, text)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("parse/kelo_json_unfreed", bm_parse_kelo_unfreed, text)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("parse/rapidjson_dom", bm_parse_rapidjson, text)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("parse/rapidjson_dom_full_precision", bm_parse_rapidjson_exact, text)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("parse/simdjson_dom", bm_parse_simdjson, text)
      ->Unit(benchmark::kMillisecond);

  std::shared_ptr<const Route> route;
  {
    std::optional<json::Document> d = json::parse_document(tour.answer);
    route = std::make_shared<const Route>(std::move(*read_route_answer(d->root())));
  }
  const Events events{ev::RouteEv{route}};
  benchmark::RegisterBenchmark("write/kelo_route_event", bm_write_kelo, &events)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("write/rapidjson_writer", bm_write_rapidjson, route.get())
      ->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&n, args.data());
  Collector collector;
  std::fprintf(stderr, "running the benchmarks (medians of the repetitions, CPU time)...\n");
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  const std::map<std::string, Count> instructions = read_instructions(instructions_file);
  auto fig = [&](const std::string& name) -> const Figure& {
    static const Figure none;
    auto it = collector.figures.find(name);
    return it == collector.figures.end() ? none : it->second;
  };
  const double mb = static_cast<double>(tour.answer.size()) / 1e6;
  auto mbps = [&](const Figure& f, double bytes_mb) {
    return f.present && f.seconds > 0 ? bytes_mb / f.seconds : 0.0;
  };

  std::printf("\n1. Per fix: kelo_update while guiding (one fix a second along every leg)\n\n");
  std::printf(
      "| trip | shape points | legs | maneuvers | ns/fix | allocations/fix | "
      "output bytes/fix | instructions/fix |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Trip& t : trips) {
    const Figure& f = fig("update/" + t.name);
    auto ins = instructions.find("fix/" + t.name);
    char ins_text[32] = "-";
    if (ins != instructions.end())
      std::snprintf(ins_text, sizeof ins_text, "%.0f", ins->second.instructions);
    std::printf("| %s | %zu | %zu | %zu | %.0f | %.2f | %.0f | %s |\n", t.name.c_str(),
                t.shape_points, t.legs, t.maneuvers, f.seconds * 1e9,
                f.counters.count("allocs") ? f.counters.at("allocs") : 0.0,
                f.counters.count("out_bytes") ? f.counters.at("out_bytes") : 0.0, ins_text);
  }

  const Figure& answer = fig("answer/kelo_route_answer");
  const Figure& reader = fig("answer/read_route");
  const Figure& ours = fig("parse/kelo_document");
  const Figure& value_tree = fig("parse/kelo_json");
  const Figure& rapid = fig("parse/rapidjson_dom");
  const Figure& rapid_exact = fig("parse/rapidjson_dom_full_precision");
  const Figure& simd = fig("parse/simdjson_dom");
  const double ours_mbps = mbps(ours, mb);
  std::printf("\n2. Answer reading: the long_route answer, %.2f MB, %zu shape points\n\n", mb,
              tour.shape_points);
  std::printf(
      "| what | ms | MB/s | time / document parse's | allocations |\n"
      "|---|---:|---:|---:|---:|\n");
  auto row = [&](const char* what, const Figure& f) {
    char allocs[32] = "-";
    if (f.counters.count("allocs"))
      std::snprintf(allocs, sizeof allocs, "%.0f", f.counters.at("allocs"));
    std::printf("| %s | %.1f | %.0f | %.2f | %s |\n", what, f.seconds * 1e3, mbps(f, mb),
                ours.seconds > 0 ? f.seconds / ours.seconds : 0.0, allocs);
  };
  row("kelo_route_answer (read, install, \"route\" event text)", answer);
  const Figure& floor = fig("answer/floor");
  row("its floor: simdjson DOM parse + copy of the text returned", floor);
  row("document parse (our JSON reader, as kelo_route_answer reads; freeing included)", ours);
  row("json::parse to a value tree (freeing the tree included)", value_tree);
  row("json::parse, freeing not timed", fig("parse/kelo_json_unfreed"));
  row("route reader alone (document to Route)", reader);
  row("RapidJSON DOM parse", rapid);
  row("RapidJSON DOM parse, full precision", rapid_exact);
  row("simdjson DOM parse", simd);

  const Figure& wk = fig("write/kelo_route_event");
  const Figure& wr = fig("write/rapidjson_writer");
  const double wk_mb = wk.counters.count("out_bytes") ? wk.counters.at("out_bytes") / 1e6 : 0.0;
  const double wr_mb = wr.counters.count("out_bytes") ? wr.counters.at("out_bytes") / 1e6 : 0.0;
  std::printf("\n3. Writing: the \"route\" event of the long_route\n\n");
  std::printf("| writer | output MB | ms | MB/s |\n|---|---:|---:|---:|\n");
  std::printf("| our event writer | %.2f | %.1f | %.0f |\n", wk_mb, wk.seconds * 1e3,
              mbps(wk, wk_mb));
  std::printf("| RapidJSON Writer, same records and keys | %.2f | %.1f | %.0f |\n", wr_mb,
              wr.seconds * 1e3, mbps(wr, wr_mb));
  const double write_ratio = wr.seconds > 0 ? wr.seconds / wk.seconds : 0.0;
  std::printf("\nour writer takes %.2fx RapidJSON's time for the same document\n",
              write_ratio > 0 ? 1.0 / write_ratio : 0.0);

  std::printf("\n4. Memory: a controller following the long_route (%zu shape points)\n\n",
              tour.shape_points);
  std::printf("| heap bytes per shape point | |\n|---|---:|\n");
  std::printf("| held after install (the budget's figure) | %.1f |\n", memory.held_per_point);
  std::printf("| of which shape and cumulative distances | %.1f |\n", memory.shape_per_point);
  std::printf("| the route record as read | %.1f |\n", memory.route_per_point);
  std::printf("| held after the first 1000 fixes | %.1f |\n", memory.driving_per_point);
  std::printf("| peak while reading and installing the answer | %.1f |\n", memory.peak_per_point);

  const Figure& tour_fix = fig("update/" + tour.name);
  const double allocs = tour_fix.counters.count("allocs") ? tour_fix.counters.at("allocs") : 1e9;
  const double vs_rapid = mbps(rapid, mb) > 0 ? ours_mbps / mbps(rapid, mb) : 0.0;
  const double simd_vs = ours_mbps > 0 ? mbps(simd, mb) / ours_mbps : 1e9;
  std::printf("\nBudgets\n\n");
  char line[200];
  std::snprintf(line, sizeof line,
                "at most %.0f heap allocations per kelo_update (long_route): %.2f",
                kMaxAllocsPerFix, allocs);
  std::printf("%s\n", budget_line(allocs <= kMaxAllocsPerFix, line).c_str());
  std::snprintf(line, sizeof line,
                "our JSON reader (document parse) at least as fast as RapidJSON's DOM parse "
                "(both freeing): %.2fx its MB/s",
                vs_rapid);
  std::printf("%s\n", budget_line(vs_rapid >= kMinParseVsRapidjson, line).c_str());
  if (value_tree.present && rapid.present)
    std::printf("           (json::parse to a value tree: %.2fx RapidJSON's MB/s)\n",
                rapid.seconds / value_tree.seconds);
  std::snprintf(line, sizeof line,
                "our JSON reader (document parse) within %.1fx of simdjson's DOM parse: "
                "simdjson is %.2fx faster",
                kMaxSimdjsonVsParse, simd_vs);
  std::printf("%s\n", budget_line(simd_vs <= kMaxSimdjsonVsParse, line).c_str());
  if (value_tree.present && simd.present)
    std::printf("           (json::parse to a value tree: simdjson is %.2fx faster)\n",
                value_tree.seconds / simd.seconds);
  std::snprintf(line, sizeof line, "at most %.0f bytes held per shape point: %.1f",
                kMaxBytesPerPoint, memory.held_per_point);
  std::printf("%s\n", budget_line(memory.held_per_point <= kMaxBytesPerPoint, line).c_str());
  const double peak_budget =
      3.0 * static_cast<double>(tour.answer.size()) + memory.held_bytes + memory.returned_bytes;
  std::snprintf(line, sizeof line,
                "peak while installing the answer within 3x its size plus the route held plus "
                "the text returned: %.1f MB against %.1f MB",
                memory.peak_bytes / 1e6, peak_budget / 1e6);
  std::printf("%s\n", budget_line(memory.peak_bytes <= peak_budget, line).c_str());
  std::snprintf(line, sizeof line,
                "heap peak while installing the answer at most 5x the answer: %.1fx",
                memory.peak_bytes / static_cast<double>(tour.answer.size()));
  std::printf("%s\n",
              budget_line(memory.peak_bytes <= 5.0 * static_cast<double>(tour.answer.size()), line)
                  .c_str());
  const double times_floor = floor.seconds > 0 ? answer.seconds / floor.seconds : 0.0;
  std::snprintf(line, sizeof line,
                "kelo_route_answer at most 10x its floor (simdjson DOM parse + copy of the "
                "text returned), long_route, CPU time: %.1fx",
                times_floor);
  std::printf("%s\n", budget_line(times_floor > 0 && times_floor <= 10.0, line).c_str());
  if (instructions.empty()) {
    std::printf("  instruction budgets: not measured (run through scripts/bench)\n");
    return 0;
  }
  print_instruction_budgets(instructions);
  return 0;
}

}  // namespace
}  // namespace kelo::bench

int main(int argc, char** argv) {
  return kelo::bench::run(argc, argv);
}
