// kelo_route_parse: any text gives one object, the route or {"error": text}.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelo::fuzz;
  std::string text(reinterpret_cast<const char*>(data), size);
  check_route_object(take(kelo_route_parse(text.c_str()), "route parse"));
  return 0;
}
