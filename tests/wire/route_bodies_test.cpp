#include "wire/route_bodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/writer.h"
#include "support.h"

namespace kelo {
namespace {

NavStop stop_at(std::string id, double lng, double lat) {
  NavStop s;
  s.id = std::move(id);
  s.at = {lng, lat};
  return s;
}

// Heading 87.4, one stop "end", two alternatives, avoiding tolls.
RouteRequest sample_request() {
  RouteRequest r;
  r.from = {13.4, 52.5};
  r.heading = 87.4;
  r.stops = {stop_at("end", 13.5, 52.6)};
  r.alternatives = 2;
  r.avoid = {"tolls"};
  return r;
}

json::Object object_of(std::string_view text) {
  json::Value v = test::parse_json(text);
  return v.object() ? *v.object() : json::Object{};
}

// The bodies are written as text; the tests read them back to look inside.
template <class Write>
json::Value written(Write&& write) {
  json::Buffer text;
  json::Writer w(text);
  write(w);
  return test::parse_json(text.str());
}
json::Value build_superroute_body(const RouteRequest& r) {
  return written([&](json::Writer& w) { write_superroute_body(w, r); });
}
json::Value build_open_body(const RouteRequest& r, const std::optional<std::string>& session,
                            bool live) {
  return written([&](json::Writer& w) { write_open_body(w, r, session, live); });
}
json::Value build_spath_body(const RouteRequest& r) {
  return written([&](json::Writer& w) { write_spath_body(w, r); });
}

std::string superroute(const RouteRequest& r) {
  return json::to_text(build_superroute_body(r));
}
std::string open_text(const RouteRequest& r,
                      const std::optional<std::string>& session = std::nullopt, bool live = true) {
  return json::to_text(build_open_body(r, session, live));
}
std::string spath(const RouteRequest& r) {
  return json::to_text(build_spath_body(r));
}

TEST(RouteBodies, ThreeShapesOfOneRequest) {
  RouteRequest r = sample_request();
  EXPECT_EQ(superroute(r),
            R"({"alternatives":2,"avoid":["tolls"],"from":{"heading":87,"lat":52.5,"lng":13.4},)"
            R"("language":"en-US","nav_attributes":true,"stops":[{"lat":52.6,"lng":13.5}],)"
            R"("turn_lanes":true,"units":"kilometers"})");
  EXPECT_EQ(open_text(r), R"({"alternatives":2,"avoid":["tolls"],"costing":"auto",)"
                          R"("from":{"heading":87,"lat":52.5,"lng":13.4},"language":"en-US",)"
                          R"("nav_attributes":true,"stops":[{"id":"end","lat":52.6,"lng":13.5}],)"
                          R"("traffic":"live","turn_lanes":true,"units":"kilometers"})");
  EXPECT_EQ(spath(r),
            R"({"alternates":2,"costing":"auto","costing_options":{"auto":{"use_tolls":0}},)"
            R"("directions_type":"instructions","language":"en-US","locations":[)"
            R"({"heading":87,"heading_tolerance":45,"lat":52.5,"lon":13.4,"type":"break"},)"
            R"({"lat":52.6,"lon":13.5,"type":"break"}],"nav_attributes":true,)"
            R"("turn_lanes":true,"units":"kilometers"})");
}

TEST(RouteBodies, WithoutHeadingStopsOrExtrasTheBodiesAreMinimal) {
  RouteRequest r;
  r.from = {1.0, 2.0};
  EXPECT_EQ(superroute(r),
            R"({"from":{"lat":2.0,"lng":1.0},"language":"en-US","nav_attributes":true,)"
            R"("turn_lanes":true,"units":"kilometers"})");
  EXPECT_EQ(open_text(r, std::nullopt, false),
            R"({"costing":"auto","from":{"lat":2.0,"lng":1.0},"language":"en-US",)"
            R"("nav_attributes":true,"stops":[],"traffic":"none","turn_lanes":true,)"
            R"("units":"kilometers"})");
  EXPECT_EQ(spath(r), R"({"costing":"auto","directions_type":"instructions","language":"en-US",)"
                      R"("locations":[{"lat":2.0,"lon":1.0,"type":"break"}],"nav_attributes":true,)"
                      R"("turn_lanes":true,"units":"kilometers"})");
}

TEST(RouteBodies, HeadingIsRoundedHalfAwayFromZeroWithoutWrapping) {
  struct Case {
    double heading;
    std::int64_t written;
  } cases[] = {{359.6, 360},
               {-0.5, -1},
               {2.5, 3},
               {2.4999999999999996, 2},
               {std::numeric_limits<double>::quiet_NaN(), 0},
               {1e300, std::numeric_limits<std::int64_t>::max()}};
  for (const Case& c : cases) {
    RouteRequest r = sample_request();
    r.heading = c.heading;
    json::Value want(c.written);
    json::Value s = build_superroute_body(r);
    json::Value o = build_open_body(r, std::nullopt, false);
    json::Value p = build_spath_body(r);
    ASSERT_NE(s.find("from"), nullptr);
    const std::string w = json::to_text(want);
    EXPECT_EQ(json::to_text(*s.find("from")->find("heading")), w) << c.heading;
    EXPECT_EQ(json::to_text(*o.find("from")->find("heading")), w) << c.heading;
    const json::Value& start = p.find("locations")->array()->front();
    EXPECT_EQ(json::to_text(*start.find("heading")), w) << c.heading;
  }
}

TEST(RouteBodies, AlternativesAreCappedAndNeedOneStopForSpath) {
  struct Case {
    std::uint8_t asked;
    std::size_t stops;
    std::optional<std::int64_t> common;  // superroute and open "alternatives"
    std::optional<std::int64_t> spath;   // spath "alternates"
  } cases[] = {{5, 1, 2, 2}, {255, 1, 2, 2}, {0, 1, {}, {}}, {1, 2, 1, {}}, {1, 0, 1, {}}};
  for (const Case& c : cases) {
    RouteRequest r = sample_request();
    r.alternatives = c.asked;
    r.stops.assign(c.stops, stop_at("s", 1.0, 2.0));
    auto got = [](const json::Value& body, std::string_view key) -> std::optional<std::int64_t> {
      const json::Value* v = body.find(key);
      if (v == nullptr) return std::nullopt;
      if (v->uint_value()) return static_cast<std::int64_t>(*v->uint_value());
      return v->int_value() ? *v->int_value() : -1;
    };
    EXPECT_EQ(got(build_superroute_body(r), "alternatives"), c.common) << int{c.asked};
    EXPECT_EQ(got(build_open_body(r, std::nullopt, true), "alternatives"), c.common);
    EXPECT_EQ(got(build_spath_body(r), "alternates"), c.spath) << int{c.asked} << " " << c.stops;
    EXPECT_EQ(build_spath_body(r).find("alternatives"), nullptr);
  }
}

TEST(RouteBodies, AvoidWordsPassUnchangedButSpathKnowsOnlyExactWords) {
  RouteRequest r = sample_request();
  r.avoid = {"Tolls", "unpaved", "highways", "ferries", "stairs"};
  const char* words = R"(["Tolls","unpaved","highways","ferries","stairs"])";
  EXPECT_EQ(json::to_text(*build_superroute_body(r).find("avoid")), words);
  EXPECT_EQ(json::to_text(*build_open_body(r, std::nullopt, true).find("avoid")), words);
  json::Value p = build_spath_body(r);
  EXPECT_EQ(p.find("avoid"), nullptr);
  EXPECT_EQ(json::to_text(*p.find("costing_options")),
            R"({"auto":{"exclude_unpaved":true,"use_ferry":0,"use_highways":0}})");
}

TEST(RouteBodies, SpathAvoidanceMergesWithCallerCostingOptions) {
  struct Case {
    const char* extra;
    const char* costing_options;
  } cases[] = {
      // Other keys of the entry and other costing models stay; the switch wins.
      {R"({"costing_options":{"auto":{"top_speed":90,"use_tolls":1},"truck":{"height":4}}})",
       R"({"auto":{"top_speed":90,"use_tolls":0},"truck":{"height":4}})"},
      // Something that is not an object is replaced.
      {R"({"costing_options":"cheap"})", R"({"auto":{"use_tolls":0}})"},
      {R"({"costing_options":{"auto":[1]}})", R"({"auto":{"use_tolls":0}})"},
  };
  for (const Case& c : cases) {
    RouteRequest r = sample_request();
    r.extra = object_of(c.extra);
    EXPECT_EQ(json::to_text(*build_spath_body(r).find("costing_options")), c.costing_options)
        << c.extra;
  }
  // Without avoid words the caller's value is passed on as it is.
  RouteRequest r = sample_request();
  r.avoid.clear();
  r.extra = object_of(R"({"costing_options":"cheap"})");
  EXPECT_EQ(json::to_text(*build_spath_body(r).find("costing_options")), R"("cheap")");
}

TEST(RouteBodies, ExtraKeysReplaceBodyKeysButNotTheFixedOnes) {
  RouteRequest r = sample_request();
  r.extra = object_of(
      R"({"costing":"bicycle","turn_lanes":false,"alternatives":7,"session":"mine","zz":{"b":1,"a":2}})");
  json::Value o = build_open_body(r, std::nullopt, true);
  EXPECT_EQ(*o.find("costing"), json::Value("bicycle"));
  EXPECT_EQ(*o.find("turn_lanes"), json::Value(true));
  EXPECT_EQ(json::to_text(*o.find("alternatives")), "2");
  EXPECT_EQ(*o.find("session"), json::Value("mine"));
  EXPECT_EQ(json::to_text(*o.find("zz")), R"({"a":2,"b":1})");

  json::Value with_session = build_open_body(r, std::string("theirs"), true);
  EXPECT_EQ(*with_session.find("session"), json::Value("theirs"));

  json::Value p = build_spath_body(r);
  EXPECT_EQ(*p.find("costing"), json::Value("bicycle"));
  EXPECT_EQ(*p.find("turn_lanes"), json::Value(true));
  EXPECT_EQ(*p.find("session"), json::Value("mine"));  // the caller's own key

  // The superroute body takes none of the caller's keys.
  EXPECT_EQ(build_superroute_body(r).find("zz"), nullptr);
  EXPECT_EQ(build_superroute_body(r).find("costing"), nullptr);
}

TEST(RouteBodies, ExtraKeysFallIntoPlaceOnceEach) {
  // Keys before, among and after the body's own, and keys both sides have:
  // each is written once, in byte order, with the value of the side that wins.
  RouteRequest r = sample_request();
  r.extra = object_of(R"({"zz":[],"turn_lanes":false,"m":null,"costing":"bicycle","a":1})");
  json::Buffer open;
  json::Writer ow(open);
  write_open_body(ow, r, std::nullopt, true);
  EXPECT_EQ(open.view(),
            R"({"a":1,"alternatives":2,"avoid":["tolls"],"costing":"bicycle",)"
            R"("from":{"heading":87,"lat":52.5,"lng":13.4},"language":"en-US","m":null,)"
            R"("nav_attributes":true,"stops":[{"id":"end","lat":52.6,"lng":13.5}],)"
            R"("traffic":"live","turn_lanes":true,"units":"kilometers","zz":[]})");
  json::Buffer sp;
  json::Writer sw(sp);
  write_spath_body(sw, r);
  EXPECT_EQ(
      sp.view(),
      R"({"a":1,"alternates":2,"costing":"bicycle","costing_options":{"auto":{"use_tolls":0}},)"
      R"("directions_type":"instructions","language":"en-US","locations":[)"
      R"({"heading":87,"heading_tolerance":45,"lat":52.5,"lon":13.4,"type":"break"},)"
      R"({"lat":52.6,"lon":13.5,"type":"break"}],"m":null,"nav_attributes":true,)"
      R"("turn_lanes":true,"units":"kilometers","zz":[]})");
}

TEST(RouteBodies, OnlyTheOpenBodyCarriesTheSession) {
  RouteRequest r = sample_request();
  std::optional<std::string> session = "tok";
  EXPECT_EQ(*build_open_body(r, session, true).find("session"), json::Value("tok"));
  EXPECT_EQ(build_superroute_body(r).find("session"), nullptr);
  EXPECT_EQ(build_spath_body(r).find("session"), nullptr);
  EXPECT_EQ(build_spath_body(r).find("traffic"), nullptr);
}

TEST(RouteBodies, NonFiniteCoordinatesAreWrittenAsNull) {
  RouteRequest r;
  r.from = {std::numeric_limits<double>::infinity(), std::nan("")};
  r.stops = {stop_at("a", std::nan(""), 1.0)};
  EXPECT_EQ(superroute(r),
            R"({"from":{"lat":null,"lng":null},"language":"en-US","nav_attributes":true,)"
            R"("stops":[{"lat":1.0,"lng":null}],"turn_lanes":true,"units":"kilometers"})");
  EXPECT_EQ(json::to_text(*build_spath_body(r).find("locations")),
            R"([{"lat":null,"lon":null,"type":"break"},{"lat":1.0,"lon":null,"type":"break"}])");
}

std::string request_text(const RouteRequest& r) {
  json::Buffer out;
  json::Writer w(out);
  write_route_request(w, r);
  return out.str();
}

TEST(WriteRouteRequest, WritesAllNineKeys) {
  RouteRequest r;
  r.from = {13.4, 52.5};
  r.stops = {stop_at("end", 13.5, 52.6)};
  EXPECT_EQ(request_text(r), R"({"alternatives":0,"avoid":[],"costing":"auto","extra":{},)"
                             R"("from":{"lat":52.5,"lng":13.4},"heading":null,"language":"en-US",)"
                             R"("stops":[{"at":{"lat":52.6,"lng":13.5},"id":"end","is_end":false,)"
                             R"("order_ids":[],"stop_number":null}],"units":"kilometers"})");

  r.heading = 359.6;
  r.alternatives = 200;  // written as asked, the cap is the bodies' business
  r.avoid = {"Tolls"};
  r.extra = object_of(R"({"b":1,"a":{"d":2,"c":3}})");
  r.stops.clear();
  EXPECT_EQ(request_text(r),
            R"({"alternatives":200,"avoid":["Tolls"],"costing":"auto",)"
            R"("extra":{"a":{"c":3,"d":2},"b":1},"from":{"lat":52.5,"lng":13.4},)"
            R"("heading":359.6,"language":"en-US","stops":[],"units":"kilometers"})");
}

}  // namespace
}  // namespace kelo
