// A map-matching answer given to a controller in free drive that asked for
// it after two fixes: any text installs a road or counts as a failed match;
// the vehicle then drives on, loses the signal and leaves the road.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelo::fuzz;
  std::string text(reinterpret_cast<const char*>(data), size);
  Session s("{\"share_speeds\":true}");
  kelo_journal(s.handle(), true);
  s.events(kelo_start_free_drive(s.handle(), nullptr), "free drive");
  s.fix(1000, kOrigin);
  s.fix(2000, moved(kOrigin, 12, 0));
  if (s.last_id() == 0) fail("no need_match after two fixes", "");
  s.match(s.last_id(), text);
  std::int64_t t = 2000;
  for (int i = 2; i < 10; ++i) {
    t += 1000;
    s.fix(t, moved(kOrigin, 12.0 * i, 0), 12.0, 0.0, 5.0);
  }
  for (int i = 1; i <= 4; ++i) s.tick(t + 1500 * i);
  t += 8000;
  s.fix(t, moved(kOrigin, 200, 300), 30.0, 90.0, 5.0);
  s.events(kelo_match_answer(s.handle(), s.last_id(), text.c_str()), "second match");
  s.fix(t + 1000, moved(kOrigin, 215, 300), 30.0, 90.0, 5.0);
  s.journal();
  return 0;
}
