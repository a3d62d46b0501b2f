// Feeds a fixed stream of fixes to kelo_update, for counting instructions
// under callgrind:
//
//   valgrind --tool=callgrind --toggle-collect=kelo_update kelo_fix_driver TRIP N
//
// TRIP is "long_route" or the name of a fixture answer (without ".json"); the
// driver starts guidance on it and feeds its first N fixes, starting over at
// the end of the trip. Only the calls of kelo_update are counted, so the
// instructions of the whole run divided by N are the instructions per fix.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "trips.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TRIP FIXES [FIXTURE_DIR]\n", argv[0]);
    return 2;
  }
  const std::string dir = argc > 3 ? argv[3] : KELO_FIXTURES_DIR;
  const kelo::bench::Trip trip = kelo::bench::find_trip(dir, argv[1]);
  if (trip.fixes.empty()) {
    std::fprintf(stderr, "no trip %s\n", argv[1]);
    return 2;
  }
  const long n = std::strtol(argv[2], nullptr, 10);
  kelo::bench::Driver driver(trip);
  std::size_t bytes = 0;
  for (long i = 0; i < n; ++i) {
    if (driver.at_end()) driver.restart();
    bytes += driver.feed_next();
  }
  std::printf("%s %ld fixes, %zu output bytes\n", trip.name.c_str(), n, bytes);
  return 0;
}
