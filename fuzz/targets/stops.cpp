// Stop list of kelo_set_stops, given to a controller guiding along a route:
// decoded or refused; a decoded list replaces the stops and may reroute.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelo::fuzz;
  std::string text(reinterpret_cast<const char*>(data), size);
  Session s("{\"continuous\":true}");
  kelo_journal(s.handle(), true);
  const Answer& route = answer_named("two_stops");
  s.start(start_params(route.points.front(), route.stops));
  std::int64_t t = 0;
  s.answer_pending(route.text);
  s.drive(route.points, t, route.text, 4);
  kelo::json::Value v = s.events(kelo_set_stops(s.handle(), text.c_str()), "set stops");
  const kelo::json::Array* events = v.array();
  if (events->size() == 1 && *string_member(events->front(), "type") == "error") {
    const std::string& message = *string_member(events->front(), "message");
    if (message.rfind("stops: ", 0) != 0 && message != "no stops")
      fail("unexpected stops error", message);
  }
  s.queries();
  s.answer_pending(route.text);
  std::vector<kelo::LngLat> rest(route.points.begin() + 3, route.points.end());
  s.drive(rest, t, route.text, 30);
  s.queries();
  s.journal();
  return 0;
}
