// UTF-8 checking of the texts the host hands in: plain ASCII is skipped many
// bytes at a time, so a fault must be found wherever it stands in a run.
#include "json/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kelo::json {
namespace {

TEST(ValidUtf8, FindsAFaultAtAnyPlaceOfAnAsciiRun) {
  const struct {
    const char* bytes;
    bool valid;
  } tails[] = {
      {"", true},
      {"\xc3\xa9", true},          // é
      {"\xe2\x82\xac", true},      // €
      {"\xf0\x9f\x9a\x97", true},  // a car, four bytes
      {"\xff", false},
      {"\x80", false},              // a continuation byte alone
      {"\xc0\x80", false},          // overlong NUL
      {"\xe0\x80\x80", false},      // overlong
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xe2\x82", false},          // cut short
      {"\xf0\x9f\x9a", false},
  };
  for (std::size_t before = 0; before <= 70; ++before) {
    for (const auto& t : tails) {
      for (std::size_t after : {0, 1, 40}) {
        const std::string s = std::string(before, 'a') + t.bytes + std::string(after, 'b');
        EXPECT_EQ(valid_utf8(s), t.valid) << before << " " << after << " " << t.bytes;
      }
    }
  }
}

}  // namespace
}  // namespace kelo::json
