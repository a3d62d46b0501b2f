// Parsing a routing answer through the C export, as a host previews a route
// without a controller: the exact text of the route object and of the faults.
#include <gtest/gtest.h>

#include <string>

#include "kelo.h"
#include "support.h"

namespace kelo {
namespace {

using test::take;

std::string parse(const char* text) {
  return take(kelo_route_parse(text));
}

// The message is inserted without escaping, so it must hold no quotes or backslashes.
std::string error_object(const std::string& message) {
  return R"({"error":")" + message + R"("})";
}

// Two identical points, so that every figure of the output is exact.
constexpr const char* kAnswer =
    R"({"trip":{"units":"miles","language":"fr-FR",)"
    R"("summary":{"length":1,"time":60,"has_toll":true},)"
    R"("legs":[{"shape":"_ibE_ibE??","summary":{"length":0.5,"time":30},)"
    R"("maneuvers":[{"type":1,"instruction":"Go.","time":30,"length":2,)"
    R"("begin_shape_index":0,"end_shape_index":1,"bearing_after":90,)"
    R"("verbal_pre_transition_instruction":"Go now.","sign":{"b":[1],"a":"x"},)"
    R"("street_names":["Rue A"]}]}]},)"
    R"("stops":[{"lat":1.5,"lng":2},{"lat":3,"lng":4,"stop_number":2}]})";

// Lengths are converted from the answer's miles: 1 gives 1609.344 m, 0.5 gives 804.672 and 2 gives
// 3218.688. The leg's length comes from its summary, not its shape, whose two equal points measure
// 0.0 in "cum". Stops without an id are named "stop-1" and "stop-2", and missing verbal texts
// become null.
constexpr const char* kRouteObject =
    R"({"language":"fr-FR","legs":[{"cum":[0.0,0.0],"length_m":804.672,)"
    R"("maneuvers":[{"bearing_after":90.0,"begin_shape_index":0,"end_shape_index":1,)"
    R"("instruction":"Go.","length_m":3218.688,"sign":{"a":"x","b":[1]},)"
    R"("street_names":["Rue A"],"time_s":30.0,"type":1,"verbal_alert":null,)"
    R"("verbal_post":null,"verbal_pre":"Go now.","verbal_succinct":null}],)"
    R"("shape":[[0.1,0.1],[0.1,0.1]],"time_s":30.0}],"length_m":1609.344,)"
    R"("stops":[{"at":{"lat":1.5,"lng":2.0},"id":"stop-1","is_end":false,"order_ids":[],)"
    R"("stop_number":null},{"at":{"lat":3.0,"lng":4.0},"id":"stop-2","is_end":false,)"
    R"("order_ids":[],"stop_number":2}],"time_s":60.0,"traffic":null})";

TEST(RouteParse, WritesTheRouteObjectExactly) {
  EXPECT_EQ(parse(kAnswer), kRouteObject);
  // Whitespace after the answer is allowed.
  EXPECT_EQ(parse((std::string(kAnswer) + " \n\t\r").c_str()), kRouteObject);
}

// Covers null, empty and blank text, an unfinished object, bytes that are not UTF-8, a trailing
// comma, and anything but whitespace after the first value. All give the same message.
TEST(RouteParse, AnythingButOneJsonValueIsNotJson) {
  EXPECT_EQ(take(kelo_route_parse(nullptr)), error_object("not JSON"));
  const char* cases[] = {"", "{", "   ", "\xff\xfe", "{} {}", "{\"legs\":[]} x", "[1,]"};
  for (const char* text : cases) EXPECT_EQ(parse(text), error_object("not JSON")) << text;
  EXPECT_EQ(parse((std::string(kAnswer) + "\n{}").c_str()), error_object("not JSON"));
}

// These texts are valid JSON, so the fault comes from reading the answer. The legs may also stand
// at the top level without a "trip", as the last three cases do, and a number in quotes does not
// count as a number.
TEST(RouteParse, ReaderFaultsAreReportedWithTheirTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"42", "no trip"},
      {R"({"trip":{}})", "no legs"},
      {R"({"legs":[{"shape":null}]})", "a leg without its shape"},
      {R"({"legs":[],"stops":[{"lng":1}]})", "a stop without lat"},
      {R"({"legs":[],"stops":[{"lat":1,"lng":"2"}]})", "a stop without lng"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(parse(text), error_object(message)) << text;
}

TEST(RouteParse, EmptyAnswerPartsStayPlain) {
  // An empty shape is no fault here, although a controller given a route with no line to follow
  // fails. The language falls back to "en-US" and the figures to 0.0.
  EXPECT_EQ(parse(R"({"legs":[{"shape":""}],"trip":null})"),
            R"({"language":"en-US","legs":[{"cum":[],"length_m":0.0,"maneuvers":[],"shape":[],)"
            R"("time_s":0.0}],"length_m":0.0,"stops":[],"time_s":0.0,"traffic":null})");
  // Spans and traffic appear only when the answer has them.
  std::string with_spans = parse(
      R"({"legs":[{"shape":"","attributes":{"speed_limits":[[0,3,50],[3,4]],"tunnels":[[1,2,0]]}}],)"
      R"("traffic":{"z":0,"a":1}})");
  // A span without a value gets null, and a tunnel keeps only its two indices, so [1,2,0] becomes
  // [1,2]. The span lists sit among the leg's other sorted keys, on either side of "time_s".
  EXPECT_NE(
      with_spans.find(R"("speed_limits":[[0,3,50.0],[3,4,null]],"time_s":0.0,"tunnels":[[1,2]]})"),
      std::string::npos)
      << with_spans;
  // Traffic is passed on with its keys sorted and its integers left without a decimal.
  EXPECT_NE(with_spans.find(R"("traffic":{"a":1,"z":0}})"), std::string::npos) << with_spans;
}

TEST(RouteParse, LargeIdsAndFixturesComeBackWhole) {
  std::string big =
      parse(R"({"legs":[],"stops":[{"lat":0,"lng":0,"order_ids":[9007199254740993,-1]}]})");
  // 9007199254740993 is 2^53 + 1, which a double would round to ...992, so ids must stay integers
  // all the way through. Without an id of its own, the stop is named by its order ids joined with
  // a comma.
  EXPECT_NE(big.find(R"("id":"9007199254740993,-1","is_end":false,)"
                     R"("order_ids":[9007199254740993,-1])"),
            std::string::npos)
      << big;

  json::Value route = test::parse_json(parse(test::fixture("new_york_long_miles.json").c_str()));
  const json::Value* legs = route.find("legs");
  ASSERT_TRUE(legs && legs->array());
  // The count belongs to this fixture's first leg and changes if the fixture is replaced; a lower
  // number would mean that shape points were lost.
  EXPECT_EQ(legs->array()->front().find("shape")->array()->size(), 3621u);
}

}  // namespace
}  // namespace kelo
