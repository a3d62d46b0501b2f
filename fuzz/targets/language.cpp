// kelo_language_for: any locale text gives one of the supported tags.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelo::fuzz;
  std::string text(reinterpret_cast<const char*>(data), size);
  check_language(take(kelo_language_for(text.c_str()), "language"));
  return 0;
}
