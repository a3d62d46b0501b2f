// Free-drive parameters of kelo_start_free_drive: decoded (blank text gives
// the defaults) or refused; decoded parameters go into the need_match body
// and the journal.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelo::fuzz;
  std::string text(reinterpret_cast<const char*>(data), size);
  Session s;
  kelo_journal(s.handle(), true);
  kelo::json::Value v = s.events(kelo_start_free_drive(s.handle(), text.c_str()), "free drive");
  const kelo::json::Array* events = v.array();
  if (events->size() == 1 && *string_member(events->front(), "type") == "error") {
    const std::string& message = *string_member(events->front(), "message");
    if (message.rfind("free drive parameters: ", 0) != 0)
      fail("unexpected free drive error", message);
    return 0;
  }
  std::int64_t t = 0;
  const Answer& route = answer_named("tunnel");
  s.drive(route.points, t, route.text, 14);
  s.journal();
  return 0;
}
