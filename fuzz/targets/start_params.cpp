// Start parameters of kelo_start: decoded or refused with the documented
// error; decoded parameters are journalled, asked for in a need_route and
// guided along a synthetic route.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelo::fuzz;
  std::string text(reinterpret_cast<const char*>(data), size);
  Session s;
  kelo_journal(s.handle(), true);
  kelo::json::Value v = s.start(text);
  const kelo::json::Array* events = v.array();
  if (events->size() == 1 && *string_member(events->front(), "type") == "error") {
    const std::string& message = *string_member(events->front(), "message");
    if (message.rfind("start parameters: ", 0) != 0 && message != "no start parameters")
      fail("unexpected start error", message);
    if (s.journal().size() != 1) fail("a refused start was journalled", text);
    return 0;
  }
  s.queries();
  const Answer& route = answer_named("two_stops");
  std::int64_t t = 0;
  s.answer_pending(route.text);
  s.drive(route.points, t, route.text, 12);
  s.queries();
  s.journal();
  return 0;
}
