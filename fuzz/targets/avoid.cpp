// Avoid list of kelo_set_avoid, given to a controller guiding along a route:
// decoded or refused; a changed list asks for a new route at once.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelo::fuzz;
  std::string text(reinterpret_cast<const char*>(data), size);
  Session s;
  kelo_journal(s.handle(), true);
  const Answer& route = answer_named("two_stops");
  s.start(start_params(route.points.front(), route.stops, "\"avoid\":[\"ferries\"]"));
  std::int64_t t = 0;
  s.answer_pending(route.text);
  s.drive(route.points, t, route.text, 2);
  kelo::json::Value v = s.events(kelo_set_avoid(s.handle(), text.c_str()), "set avoid");
  const kelo::json::Array* events = v.array();
  if (events->size() == 1 && *string_member(events->front(), "type") == "error") {
    const std::string& message = *string_member(events->front(), "message");
    if (message.rfind("avoid: ", 0) != 0 && message != "no avoid list")
      fail("unexpected avoid error", message);
  }
  s.answer_pending(route.text);
  s.drive(route.points, t, route.text, 4);
  s.journal();
  return 0;
}
