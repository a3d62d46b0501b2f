// An object keeps its keys in ascending byte order however it is built, and
// a key given twice keeps the value given last.
#include "json/value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"

namespace kelo::json {
namespace {

TEST(Object, AListOfMembersInAnyOrderComesOutSorted) {
  const Object o{{"time_ms", 5}, {"_", true}, {"B", 1}, {"a", nullptr}, {"ab", 2}, {"", "e"}};
  EXPECT_EQ(to_text(Value(o)), R"({"":"e","B":1,"_":true,"a":null,"ab":2,"time_ms":5})");
  // Keys longer than eight bytes that share their first eight bytes.
  const Object long_keys{{"distance_z", 1}, {"distance_m", 2}, {"distance", 3}};
  EXPECT_EQ(to_text(Value(long_keys)), R"({"distance":3,"distance_m":2,"distance_z":1})");
}

TEST(Object, AKeyGivenTwiceKeepsTheLastValue) {
  const Object o{{"b", 1}, {"a", 2}, {"b", 3}, {"a", 4}, {"c", 5}};
  EXPECT_EQ(to_text(Value(o)), R"({"a":4,"b":3,"c":5})");

  std::vector<Member> gathered;
  for (int i = 0; i < 100; ++i) {
    std::string key = "k";
    key += std::to_string(i % 7);
    gathered.push_back(Member{key, i});
  }
  const Object many = Object::gather(gathered);
  ASSERT_EQ(many.size(), 7u);
  EXPECT_EQ(*many.find("k0")->int_value(), 98);
  EXPECT_EQ(*many.find("k1")->int_value(), 99);
  EXPECT_EQ(*many.find("k6")->int_value(), 97);
}

TEST(Object, SetInsertsAtTheSortedPlaceOrReplaces) {
  Object o;
  for (const char* key : {"stops", "estimated", "traffic", "run_left_m", "time_ms"})
    o.set(key, key);
  o.set("estimated", false);
  EXPECT_EQ(to_text(Value(o)), R"({"estimated":false,"run_left_m":"run_left_m","stops":"stops",)"
                               R"("time_ms":"time_ms","traffic":"traffic"})");
  EXPECT_EQ(o.find("none"), nullptr);
  o.erase(o.begin());
  EXPECT_EQ(o.front().key, "run_left_m");
  EXPECT_EQ(o, (Object{{"traffic", "traffic"},
                       {"time_ms", "time_ms"},
                       {"stops", "stops"},
                       {"run_left_m", "run_left_m"}}));
}

}  // namespace
}  // namespace kelo::json
