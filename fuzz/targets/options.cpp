// Options text of kelo_new: a controller is made or NULL is returned; a made
// controller writes its options back in the journal header and runs a short
// drive with them, whatever thresholds they hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelo::fuzz;
  std::string text(reinterpret_cast<const char*>(data), size);
  Session s(text.c_str());
  if (!s.ok()) return 0;
  kelo_journal(s.handle(), true);
  std::vector<std::string> header = s.journal();
  if (header.size() != 1) fail("switching the journal on wrote other than one line", text);

  const Answer& route = answer_named("two_stops");
  s.start(start_params(route.points.front(), route.stops));
  std::int64_t t = 1000;
  s.answer_pending(route.text);
  s.drive(route.points, t, route.text, 30);
  s.tick(INT64_MAX);
  s.fix(INT64_MAX, route.points.back(), 0.0, 0.0, 1.0);
  s.queries();
  s.journal();
  return 0;
}
