#include "core/heap_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kelo {
namespace {

TEST(HeapText, GrowsAndHandsItsOwnBlockOver) {
  HeapText t;
  std::string expected;
  for (int i = 0; i < 10000; ++i) {
    std::string line = "{\"call\":\"tick\",\"time_ms\":" + std::to_string(i) + "}\n";
    t.append(line);
    expected += line;
  }
  ASSERT_EQ(t.view(), expected);
  const char* block = t.view().data();
  char* taken = t.release();
  // The very block the lines were written into, not a copy of it.
  EXPECT_EQ(taken, block);
  EXPECT_EQ(std::string(taken), expected);
  std::free(taken);
  EXPECT_EQ(t.size(), 0u);
  EXPECT_EQ(t.view(), "");
}

TEST(HeapText, AnEmptyTextIsAnEmptyString) {
  HeapText t;
  char* taken = t.release();
  ASSERT_NE(taken, nullptr);
  EXPECT_STREQ(taken, "");
  std::free(taken);
  t.push_back('x');
  HeapText moved = std::move(t);
  EXPECT_EQ(moved.view(), "x");
  EXPECT_EQ(t.size(), 0u);
}

}  // namespace
}  // namespace kelo
