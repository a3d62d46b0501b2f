// The native side of the Java crossing benchmark: writes a trip's routing
// answer, start parameters and fixes into a folder for the Java side
// (JniBench) to drive the same calls, and times those calls made directly
// through the C exports, in CPU time of the calling thread.
//
//   kelo_java_bench_native TRIP DIR ROUNDS FIXES SKIP
//
// prints "native fix_ns=F answer_ns=A": the median over ROUNDS of the mean
// kelo_update call (with kelo_free_string) over FIXES fixes after SKIP, and
// the median kelo_route_answer call of the answer on a started controller.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "kelo.h"
#include "trips.h"

namespace {

double cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

kelo_controller* started(const kelo::bench::Trip& trip) {
  kelo_controller* h = kelo_new(nullptr);
  kelo_free_string(kelo_start(h, trip.start_params.c_str()));
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s TRIP DIR ROUNDS FIXES SKIP\n", argv[0]);
    return 2;
  }
  const kelo::bench::Trip trip = kelo::bench::find_trip(KELO_FIXTURES_DIR, argv[1]);
  if (trip.answer.empty()) {
    std::fprintf(stderr, "no trip %s\n", argv[1]);
    return 2;
  }
  const std::string dir = argv[2];
  const long rounds = std::strtol(argv[3], nullptr, 10);
  const std::size_t fixes =
      std::min<std::size_t>(std::strtoul(argv[4], nullptr, 10), trip.fixes.size());
  const std::size_t skip = std::min<std::size_t>(std::strtoul(argv[5], nullptr, 10), fixes);
  write_file(dir + "/answer.json", trip.answer);
  write_file(dir + "/start.json", trip.start_params);
  {
    std::ofstream out(dir + "/fixes.txt");
    out.precision(17);
    for (const kelo::bench::HostFix& f : trip.fixes)
      out << f.time_ms << ' ' << f.lng << ' ' << f.lat << ' ' << f.speed << ' ' << f.course << ' '
          << f.accuracy << '\n';
  }
  std::vector<double> fix_ns;
  std::vector<double> answer_ns;
  for (long r = 0; r < rounds; ++r) {
    kelo_controller* h = started(trip);
    double t0 = cpu_ns();
    char* routed = kelo_route_answer(h, 1, trip.answer.c_str());
    answer_ns.push_back(cpu_ns() - t0);
    kelo_free_string(routed);
    for (std::size_t i = 0; i < skip; ++i) {
      const kelo::bench::HostFix& f = trip.fixes[i];
      kelo_free_string(kelo_update(h, f.time_ms, f.lng, f.lat, f.speed, f.course, f.accuracy));
    }
    t0 = cpu_ns();
    for (std::size_t i = skip; i < fixes; ++i) {
      const kelo::bench::HostFix& f = trip.fixes[i];
      kelo_free_string(kelo_update(h, f.time_ms, f.lng, f.lat, f.speed, f.course, f.accuracy));
    }
    if (fixes > skip) fix_ns.push_back((cpu_ns() - t0) / static_cast<double>(fixes - skip));
    kelo_free(h);
  }
  std::printf("native fix_ns=%.0f answer_ns=%.0f answer_bytes=%zu points=%zu\n", median(fix_ns),
              median(answer_ns), trip.answer.size(), trip.shape_points);
  return 0;
}
