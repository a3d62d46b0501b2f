// The length of a text the library returns, for the JavaScript wrapper to
// decode it: eight bytes a step where the C library's strlen takes one, as a
// fix's answer (1 to 12 KB) is measured once per fix.
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" std::size_t kelo_wasm_text_length(const char* s) noexcept {
  const char* p = s;
  // Up to an 8-byte boundary, so that no word read below crosses the end of
  // the module's memory (a whole number of 64 KB pages).
  while ((reinterpret_cast<std::uintptr_t>(p) & 7u) != 0) {
    if (*p == '\0') return static_cast<std::size_t>(p - s);
    ++p;
  }
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  for (;;) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (((word - ones) & ~word & highs) != 0) break;  // a zero byte in this word
    p += sizeof word;
  }
  while (*p != '\0') ++p;
  return static_cast<std::size_t>(p - s);
}
