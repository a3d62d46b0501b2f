// The stop commands on a long delivery run: 100,000 stops 10 m apart, one leg
// each. Completing half of them in one call, then skipping, reopening and
// completing single stops near the start and the end of the list, where a
// command that walks the stops once per stop would show. Prints the time of
// each call; scripts/bench counts their instructions under callgrind.
//
//   kelo_stop_commands [stops]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kelo.h"
#include "testing/answers.h"

namespace {

using namespace kelo;
using namespace kelo::test;

std::string coordinate(LngLat p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "[%.7f,%.7f]", p.lng, p.lat);
  return buf;
}

void timed(const char* what, double budget_ms, char* (*call)(kelo_controller*, const char*),
           kelo_controller* h, const std::string& arg) {
  auto t0 = std::chrono::steady_clock::now();
  char* r = call(h, arg.c_str());
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-36s %9.2f ms   budget %6.1f ms   %s\n", what, ms, budget_ms,
              ms <= budget_ms ? "met" : "NOT MET");
  if (r == nullptr || std::string(r).find("\"error\"") != std::string::npos) {
    std::fprintf(stderr, "%s failed: %s\n", what, r ? r : "NULL");
    std::exit(1);
  }
  kelo_free_string(r);
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (n < 4) n = 4;
  std::string stops = "[";
  std::vector<AnswerLeg> legs;
  for (int i = 0; i < n; ++i) {
    LngLat p = offset(i * 10.0), q = offset(i * 10.0 + 10.0);
    if (i) stops += ",";
    stops += "{\"id\":\"s" + std::to_string(i) + "\",\"at\":" + coordinate(q) + "}";
    legs.push_back(AnswerLeg{.shape = {p, q}, .time_s = 1, .length = 0.01});
  }
  stops += "]";
  kelo_controller* h = kelo_new(nullptr);
  kelo_free_string(
      kelo_start(h, ("{\"from\":" + coordinate(offset(0)) + ",\"stops\":" + stops + "}").c_str()));
  char* r = kelo_route_answer(h, 1, route_answer(std::move(legs)).c_str());
  if (r == nullptr || std::string(r).find("\"route\"") == std::string::npos) {
    std::fprintf(stderr, "the run did not start\n");
    return 1;
  }
  kelo_free_string(r);

  std::string half = "[";
  for (int i = 1; i < n; i += 2) {
    if (half.size() > 1) half += ",";
    half += "\"s" + std::to_string(i) + "\"";
  }
  half += "]";
  std::string last = "s" + std::to_string(n - 1);
  std::string near_last = "s" + std::to_string(n - 2);
  std::string middle = "s" + std::to_string(n / 2);
  std::printf("stop commands, %d stops\n", n);
  timed("kelo_complete_stops (every other)", 100, kelo_complete_stops, h, half);
  timed("kelo_skip_stop (middle)", 5, kelo_skip_stop, h, middle);
  timed("kelo_reopen_stop (first done)", 5, kelo_reopen_stop, h, "s1");
  timed("kelo_reopen_stop (last)", 5, kelo_reopen_stop, h, last);
  timed("kelo_complete_stop (near the start)", 5, kelo_complete_stop, h, "s2");
  timed("kelo_skip_stop (near the end)", 5, kelo_skip_stop, h, near_last);
  kelo_free(h);
  return 0;
}
