#include "wire/match_body.h"

#include <gtest/gtest.h>

#include <limits>

#include "json/writer.h"
#include "support.h"

namespace kelo {
namespace {

Fix fix_at(std::int64_t time, double lng, double lat) {
  Fix f;
  f.time = time;
  f.lng = lng;
  f.lat = lat;
  return f;
}

FreeDriveParams params_with_extra(std::string_view extra) {
  FreeDriveParams p;
  json::Value v = test::parse_json(extra);
  if (v.object()) p.extra = *v.object();
  return p;
}

TEST(MatchBody, PointsCarryOnlyWhatTheFixHas) {
  Fix bare = fix_at(1000, 13.4, 52.5);
  Fix full = fix_at(2000, 13.41, 52.51);
  full.speed = 12.5;
  full.course = 90.0;
  full.accuracy = 4.0;
  Fix speed_only = fix_at(-3000, 13.42, 52.52);
  speed_only.speed = 0.0;
  std::deque<Fix> trace = {bare, full, speed_only};
  EXPECT_EQ(json::to_text(build_match_body(trace, FreeDriveParams{}, std::nullopt)),
            R"({"costing":"auto","language":"en-US","points":[)"
            R"({"lat":52.5,"lng":13.4,"time_ms":1000},)"
            R"({"accuracy":4.0,"course":90.0,"lat":52.51,"lng":13.41,"speed":12.5,"time_ms":2000},)"
            R"({"lat":52.52,"lng":13.42,"speed":0.0,"time_ms":-3000}],"units":"kilometers"})");
}

TEST(MatchBody, NonFiniteCoordinatesAreWrittenAsNull) {
  std::deque<Fix> trace = {fix_at(0, std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::infinity())};
  EXPECT_EQ(json::to_text(*build_match_body(trace, FreeDriveParams{}, std::nullopt).find("points")),
            R"([{"lat":null,"lng":null,"time_ms":0}])");
}

TEST(MatchBody, ExtraKeysReplaceOursAndTheSessionReplacesTheirs) {
  std::deque<Fix> trace = {fix_at(0, 1.0, 2.0), fix_at(1000, 1.0, 2.0)};
  FreeDriveParams p = params_with_extra(
      R"({"costing":"bicycle","session":"old","points":"none","a_key":[1,{"y":1,"x":2}]})");
  p.language = "de-DE";
  p.units = "miles";

  json::Value body = build_match_body(trace, p, std::string("new"));
  EXPECT_EQ(json::to_text(body),
            R"({"a_key":[1,{"x":2,"y":1}],"costing":"bicycle","language":"de-DE",)"
            R"("points":"none","session":"new","units":"miles"})");

  json::Value no_session = build_match_body(trace, p, std::nullopt);
  EXPECT_EQ(*no_session.find("session"), json::Value("old"));
  EXPECT_EQ(build_match_body(trace, FreeDriveParams{}, std::nullopt).find("session"), nullptr);
}

}  // namespace
}  // namespace kelo
