#include "json/buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace kelo::json {
namespace {

// The journal and large events grow in one block and are handed over whole.
TEST(Buffer, GrowsAndHandsItsOwnBlockOver) {
  Buffer t;
  std::string expected;
  for (int i = 0; i < 10000; ++i) {
    std::string line = "{\"call\":\"tick\",\"time_ms\":" + std::to_string(i) + "}\n";
    t.append(line);
    expected += line;
  }
  // Writing into reserved room, as the number writer does.
  char* p = t.room(64);
  std::memcpy(p, "12.5", 4);
  t.end_at(p + 4);
  expected += "12.5";
  ASSERT_EQ(t.view(), expected);
  char* taken = t.release();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(std::string(taken), expected);
  std::free(taken);
  EXPECT_EQ(t.size(), 0u);
  EXPECT_EQ(t.capacity(), 0u);
  EXPECT_EQ(t.view(), "");
  t.append("again");
  EXPECT_EQ(t.view(), "again");
}

TEST(Buffer, AnEmptyTextIsAnEmptyString) {
  Buffer t;
  EXPECT_EQ(t.view(), "");
  char* taken = t.release();
  ASSERT_NE(taken, nullptr);
  EXPECT_STREQ(taken, "");
  std::free(taken);
  t.push_back('x');
  Buffer moved = std::move(t);
  EXPECT_EQ(moved.view(), "x");
  EXPECT_EQ(t.size(), 0u);
}

// Asking for more room than any heap has fails as memory running out does,
// and the text stays as it was.
TEST(Buffer, RoomBeyondAnyHeapIsOutOfMemory) {
  Buffer t;
  t.append("kept");
  EXPECT_THROW(t.room(std::numeric_limits<std::size_t>::max()), std::bad_alloc);
  EXPECT_EQ(t.view(), "kept");
}

}  // namespace
}  // namespace kelo::json
