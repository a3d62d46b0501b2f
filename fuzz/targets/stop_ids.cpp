// Stop ids: the JSON list of kelo_complete_stops and the plain-text id of
// kelo_skip_stop, kelo_complete_stop and kelo_reopen_stop, given to a
// controller guiding through listed stops.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelo::fuzz;
  if (size == 0) return 0;
  unsigned order = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  Session s(order & 1 ? "{\"continuous\":true}" : nullptr);
  kelo_journal(s.handle(), true);
  const Answer& route = answer_named("two_stops");
  s.start(start_params(route.points.front(), route.stops));
  std::int64_t t = 0;
  s.answer_pending(route.text);
  s.drive(route.points, t, route.text, 3);
  kelo_controller* h = s.handle();
  kelo::json::Value v = s.events(kelo_complete_stops(h, text.c_str()), "complete stops");
  const kelo::json::Array* events = v.array();
  if (events->size() == 1 && *string_member(events->front(), "type") == "error") {
    const std::string& message = *string_member(events->front(), "message");
    if (message.rfind("stop ids: ", 0) != 0 && message != "no stop ids")
      fail("unexpected stop ids error", message);
  }
  // The same text as one plain id, in an order chosen by the first byte.
  for (int k = 0; k < 3; ++k) {
    switch ((order >> (1 + 2 * k)) & 3) {
      case 0:
        s.events(kelo_skip_stop(h, text.c_str()), "skip stop");
        break;
      case 1:
        s.events(kelo_complete_stop(h, text.c_str()), "complete stop");
        break;
      case 2:
        s.events(kelo_reopen_stop(h, text.c_str()), "reopen stop");
        break;
      default:
        s.answer_pending(route.text);
        break;
    }
    s.queries();
  }
  s.answer_pending(route.text);
  s.drive(route.points, t, route.text, 8);
  s.queries();
  s.journal();
  return 0;
}
