// The checks every export makes before the controller sees its input: the
// handle, the text argument and its decoding, with the exact error texts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "kelo.h"
#include "support.h"

namespace kelo {
namespace {

using test::take;

std::string error_array(const std::string& message) {
  return R"([{"message":")" + message + R"(","type":"error"}])";
}

const char* kInvalidUtf8 = "\xff\xfe";

TEST(Boundary, EveryCommandWithoutAHandleSaysNoController) {
  const std::string expected = error_array("no controller");
  std::vector<std::function<char*()>> calls = {
      [] { return kelo_start(nullptr, nullptr); },
      [] { return kelo_start(nullptr, "{}"); },
      [] { return kelo_start_free_drive(nullptr, nullptr); },
      [] { return kelo_stop(nullptr); },
      [] { return kelo_update(nullptr, 1, 13.4, 52.5, 1, 2, 3); },
      [] { return kelo_tick(nullptr, 1); },
      [] { return kelo_motion(nullptr, 1, 0, 0, 0); },
      [] { return kelo_route_answer(nullptr, 1, nullptr); },
      [] { return kelo_route_failed(nullptr, 1); },
      [] { return kelo_match_answer(nullptr, 1, "{}"); },
      [] { return kelo_match_failed(nullptr, 1); },
      [] { return kelo_set_stops(nullptr, nullptr); },
      [] { return kelo_set_avoid(nullptr, "[]"); },
      [] { return kelo_skip_stop(nullptr, "a"); },
      [] { return kelo_complete_stop(nullptr, nullptr); },
      [] { return kelo_complete_stops(nullptr, "[]"); },
      [] { return kelo_reopen_stop(nullptr, "a"); },
      [] { return kelo_accept_faster(nullptr); },
      [] { return kelo_choose_alternative(nullptr, 0); },
      [] { return kelo_reports_off(nullptr); },
  };
  for (auto& call : calls) EXPECT_EQ(take(call()), expected);
}

TEST(Boundary, FunctionsWithoutAnEventArrayAcceptANullHandle) {
  kelo_free(nullptr);
  kelo_free_string(nullptr);
  kelo_journal(nullptr, true);
  EXPECT_EQ(take(kelo_journal_take(nullptr)), "");
  EXPECT_EQ(take(kelo_stop_states(nullptr)), "[]");
  EXPECT_EQ(take(kelo_stops_left(nullptr)), "[]");
}

TEST(Boundary, VersionIsOneStaticText) {
  EXPECT_EQ(kelo_version(), kelo_version());
}

// The macros of kelo.h are the version of the library built with it, and
// KELO_VERSION_STRING is made of the three numbers.
TEST(Boundary, VersionMacrosAreTheLibrarysVersion) {
  EXPECT_STREQ(kelo_version(), KELO_VERSION_STRING);
  EXPECT_EQ(std::to_string(KELO_VERSION_MAJOR) + "." + std::to_string(KELO_VERSION_MINOR) + "." +
                std::to_string(KELO_VERSION_PATCH),
            kelo_version());
}

// Hosts compare the numbers in #if: they must be defined as plain integers.
#if !defined(KELO_VERSION_MAJOR) || !defined(KELO_VERSION_MINOR) || \
    !defined(KELO_VERSION_PATCH) ||                                 \
    !(KELO_VERSION_MAJOR >= 0 && KELO_VERSION_MINOR >= 0 && KELO_VERSION_PATCH >= 0)
#error "kelo_version.h: the version numbers are not integers"
#endif

class WithController : public ::testing::Test {
 protected:
  void SetUp() override { h = kelo_new(nullptr); }
  void TearDown() override { kelo_free(h); }
  kelo_controller* h = nullptr;
};

TEST_F(WithController, MissingTextsGiveTheCommandsOwnMessage) {
  for (const char* bad : {static_cast<const char*>(nullptr), kInvalidUtf8}) {
    EXPECT_EQ(take(kelo_start(h, bad)), error_array("no start parameters"));
    EXPECT_EQ(take(kelo_set_stops(h, bad)), error_array("no stops"));
    EXPECT_EQ(take(kelo_set_avoid(h, bad)), error_array("no avoid list"));
    EXPECT_EQ(take(kelo_skip_stop(h, bad)), error_array("no stop id"));
    EXPECT_EQ(take(kelo_complete_stop(h, bad)), error_array("no stop id"));
    EXPECT_EQ(take(kelo_reopen_stop(h, bad)), error_array("no stop id"));
    EXPECT_EQ(take(kelo_complete_stops(h, bad)), error_array("no stop ids"));
  }
}

TEST_F(WithController, EmptyStopIdIsPassedOn) {
  EXPECT_EQ(take(kelo_complete_stop(h, "")), "[]");
}

TEST_F(WithController, MissingOrBlankFreeDriveTextTakesTheDefaults) {
  for (const char* text : {static_cast<const char*>(nullptr), "", " \n\t", kInvalidUtf8}) {
    std::string r = take(kelo_start_free_drive(h, text));
    EXPECT_EQ(r.find("\"error\""), std::string::npos) << r;
  }
}

TEST_F(WithController, MotionAndReportsOffAnswerAnEmptyArray) {
  EXPECT_EQ(take(kelo_motion(h, 5, 1.0, NAN, INFINITY)), "[]");
  EXPECT_EQ(take(kelo_reports_off(h)), "[]");
}

TEST_F(WithController, UndecodableTextsGiveThePrefixAndTheReadersDescription) {
  struct Case {
    std::function<char*(kelo_controller*)> call;
    std::string error;
  } cases[] = {
      {[](auto h) { return kelo_start(h, ""); },
       "start parameters: EOF while parsing a value at line 1 column 0"},
      {[](auto h) { return kelo_start(h, "{\"alternatives\":300}"); },
       "start parameters: invalid value: integer `300`, expected u8 at line 1 column 19"},
      {[](auto h) { return kelo_start(h, "{\"alternatives\":256}"); },
       "start parameters: invalid value: integer `256`, expected u8 at line 1 column 19"},
      {[](auto h) { return kelo_start(h, "{\"alternatives\":true}"); },
       "start parameters: invalid type: boolean `true`, expected u8 at line 1 column 20"},
      {[](auto h) { return kelo_start(h, "{\"alternatives\":-1}"); },
       "start parameters: invalid value: integer `-1`, expected u8 at line 1 column 18"},
      {[](auto h) { return kelo_start(h, "{\"heading\":\"x\"}"); },
       "start parameters: invalid type: string \\\"x\\\", expected f64 at line 1 column 14"},
      {[](auto h) { return kelo_start(h, "{\"from\":null}"); },
       "start parameters: invalid type: unit value, expected struct LngLat at line 1 column 12"},
      {[](auto h) { return kelo_start(h, "{\"from\":{\"lng\":1}}"); },
       "start parameters: missing field `lat` at line 1 column 17"},
      {[](auto h) { return kelo_start(h, "{\"from\":[1]}"); },
       "start parameters: invalid length 1, expected struct LngLat with 2 elements at line 1 "
       "column 11"},
      {[](auto h) { return kelo_start(h, "{\"costing\":\"a\",\"costing\":\"b\"}"); },
       "start parameters: duplicate field `costing` at line 1 column 24"},
      {[](auto h) { return kelo_start(h, "{} x"); },
       "start parameters: trailing characters at line 1 column 4"},
      {[](auto h) { return kelo_start(h, "[[0,0],null,[],\"auto\",\"en-US\",\"km\",{},0,[],1]"); },
       "start parameters: trailing characters at line 1 column 44"},
      {[](auto h) { return kelo_start(h, "{\"extra\":[1]}"); },
       "start parameters: invalid type: sequence, expected a map at line 1 column 9"},
      {[](auto h) { return kelo_start(h, "{\"avoid\":\"tolls\"}"); },
       "start parameters: invalid type: string \\\"tolls\\\", expected a sequence at line 1 column "
       "16"},
      {[](auto h) { return kelo_start(h, "\"x\""); },
       "start parameters: invalid type: string \\\"x\\\", expected struct StartParams at line 1 "
       "column 3"},
      {[](auto h) { return kelo_start_free_drive(h, "null"); },
       "free drive parameters: invalid type: unit value, expected struct FreeDriveParams at line "
       "1 column 4"},
      {[](auto h) { return kelo_start_free_drive(h, "{\"units\":3}"); },
       "free drive parameters: invalid type: integer `3`, expected a string at line 1 column 10"},
      {[](auto h) { return kelo_set_stops(h, "[{\"id\":\"a\"}]"); },
       "stops: missing field `at` at line 1 column 11"},
      {[](auto h) { return kelo_set_stops(h, "[{\"id\":\"a\",\"id\":\"b\"}]"); },
       "stops: duplicate field `id` at line 1 column 15"},
      {[](auto h) { return kelo_set_stops(h, "[[\"a\"]]"); },
       "stops: invalid length 1, expected struct NavStop with 9 elements at line 1 column 6"},
      {[](auto h) {
         return kelo_set_stops(h, "[{\"id\":\"a\",\"at\":[0,0],\"stop_number\":3.0}]");
       },
       "stops: invalid type: floating point `3.0`, expected i64 at line 1 column 39"},
      {[](auto h) { return kelo_set_stops(h, "[{\"id\":\"a\",\"at\":[0,0],\"is_end\":\"yes\"}]"); },
       "stops: invalid type: string \\\"yes\\\", expected a boolean at line 1 column 36"},
      {[](auto h) {
         return kelo_set_stops(h,
                               "[{\"id\":\"a\",\"at\":[0,0],\"order_ids\":[9223372036854775808]}]");
       },
       "stops: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 54"},
      {[](auto h) { return kelo_set_stops(h, "{}"); },
       "stops: invalid type: map, expected a sequence at line 1 column 0"},
      {[](auto h) { return kelo_set_stops(h, " "); },
       "stops: EOF while parsing a value at line 1 column 1"},
      {[](auto h) { return kelo_set_avoid(h, "[\"tolls\",]"); },
       "avoid: trailing comma at line 1 column 10"},
      {[](auto h) { return kelo_set_avoid(h, "[1]"); },
       "avoid: invalid type: integer `1`, expected a string at line 1 column 2"},
      {[](auto h) { return kelo_complete_stops(h, "\"a\""); },
       "stop ids: invalid type: string \\\"a\\\", expected a sequence at line 1 column 3"},
      {[](auto h) { return kelo_complete_stops(h, "[\"a\"\n,\n 7]"); },
       "stop ids: invalid type: integer `7`, expected a string at line 3 column 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(take(c.call(h)), error_array(c.error));
}

TEST_F(WithController, DeeplyNestedInputIsRefusedWithoutCrashing) {
  std::string deep = "{\"extra\":{\"a\":" + std::string(100000, '[');
  EXPECT_EQ(take(kelo_start(h, deep.c_str())),
            error_array("start parameters: recursion limit exceeded at line 1 column 140"));
}

TEST_F(WithController, WellFormedInputsDecode) {
  const char* ok[] = {
      "{}",
      "[]",
      "{\"heading\":null,\"unknown\":{\"deep\":[1,2,{\"x\":null}]}}",
      // One text, written on two lines.
      ("{\"stops\":[[\"a\",[13.4,52.5]],{\"id\":\"b\",\"at\":{\"lng\":1,\"lat\":2,\"alt\":3},"
       "\"stop_number\":null,\"approach\":null}]}"),
  };
  for (const char* text : ok) {
    std::string r = take(kelo_start(h, text));
    EXPECT_EQ(r.find("\"error\""), std::string::npos) << text << " -> " << r;
  }
  EXPECT_EQ(take(kelo_set_stops(h, "[]")).find("\"error\""), std::string::npos);
  EXPECT_EQ(take(kelo_complete_stops(h, "[]")).find("\"error\""), std::string::npos);
  EXPECT_EQ(take(kelo_set_avoid(h, "[\"ferries\",\"Tolls\"]")).find("\"error\""),
            std::string::npos);
}

TEST(Options, BlankOrMissingTextGivesTheDefaults) {
  for (const char* text : {static_cast<const char*>(nullptr), "", "  \n\n ", kInvalidUtf8, "{}",
                           "[]", "\xc2\xa0{}", "{\"left_ms\":5}", "[40.0, 3]"}) {
    kelo_controller* h = kelo_new(text);
    EXPECT_NE(h, nullptr) << (text ? text : "NULL");
    kelo_free(h);
  }
}

TEST(Options, FaultyOptionsCreateNoController) {
  for (const char* text :
       {"{\"off_route_ms\":5000.0}", "{\"off_route_ms\":-1}", "{\"power\":\"Saving\"}",
        "{\"arrive_m\":1,\"arrive_m\":2}", "{\"live_traffic\":null}", "{} x", "null", "3",
        "{\"off_route_fixes\":4294967296}", "{\"power\":{\"saving\":1}}"}) {
    EXPECT_EQ(kelo_new(text), nullptr) << text;
  }
  std::string too_long = "[";
  for (int i = 0; i < 38; ++i) too_long += i ? ",0" : "0";
  EXPECT_EQ(kelo_new((too_long + "]").c_str()), nullptr);
}

}  // namespace
}  // namespace kelo
