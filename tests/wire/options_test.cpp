#include "wire/options.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace kelo {
namespace {

TEST(DecodeOptions, ObjectSetsOnlyTheGivenFields) {
  auto o = decode_options("{\"arrive_m\": 80, \"unknown\": [1, {}]}");
  ASSERT_TRUE(o);
  NavOptions expected;
  expected.arrive_m = 80.0;
  EXPECT_EQ(*o, expected);
}

TEST(DecodeOptions, ArrayFormFollowsDeclarationOrder) {
  auto o = decode_options("[41.5, 4]");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->off_route_m, 41.5);
  EXPECT_EQ(o->off_route_fixes, 4u);
  EXPECT_EQ(o->off_route_ms, 5000u);
}

TEST(DecodeOptions, PowerTakesTheNameOrTheTaggedForm) {
  EXPECT_EQ(decode_options("{\"power\":\"saving\"}")->power, PowerMode::Saving);
  EXPECT_EQ(decode_options("{\"power\":{\"saving\":null}}")->power, PowerMode::Saving);
  EXPECT_EQ(decode_options("{\"power\":\"full\"}")->power, PowerMode::Full);
  EXPECT_FALSE(decode_options("{\"power\":\"Saving\"}"));
  EXPECT_FALSE(decode_options("{\"power\":{\"saving\":null,\"full\":null}}"));
}

TEST(DecodeOptions, IntegerFieldsTakeOnlyIntegersInRange) {
  EXPECT_EQ(decode_options("{\"off_route_ms\":18446744073709551615}")->off_route_ms,
            18446744073709551615u);
  EXPECT_FALSE(decode_options("{\"off_route_ms\":18446744073709551616}"));
  EXPECT_FALSE(decode_options("{\"off_route_ms\":1e3}"));
  EXPECT_EQ(decode_options("{\"off_route_fixes\":4294967295}")->off_route_fixes, 4294967295u);
  EXPECT_FALSE(decode_options("{\"off_route_fixes\":4294967296}"));
  // A number field takes integers and fractions alike, negative ones included.
  EXPECT_EQ(decode_options("{\"lost_max_m\":-3}")->lost_max_m, -3.0);
}

TEST(DecodeOptions, TrimsUnicodeWhitespace) {
  EXPECT_TRUE(decode_options("\xe3\x80\x80\xc2\xa0 {\"motion\":false}\n\xe2\x80\xa9"));
  EXPECT_FALSE(decode_options("{} \xc2\xa0 x"));
}

TEST(OptionsToJson, WritesAll37Options) {
  NavOptions o;
  o.power = PowerMode::Saving;
  json::Object obj = options_to_json(o);
  EXPECT_EQ(obj.size(), 37u);
  std::string text = json::to_text(json::Value(obj));
  EXPECT_NE(text.find("\"power\":\"saving\""), std::string::npos);
  EXPECT_NE(text.find("\"off_route_fixes\":3,"), std::string::npos);
  EXPECT_NE(text.find("\"off_route_m\":40.0,"), std::string::npos);
  // The object reads back to the same options.
  EXPECT_EQ(decode_options(text), o);
}

}  // namespace
}  // namespace kelo
