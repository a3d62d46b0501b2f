#include "wire/inputs.h"

#include <gtest/gtest.h>

namespace kelo {
namespace {

TEST(ReadStartParams, EmptyObjectGivesTheDefaults) {
  auto p = read_start_params("{}");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->costing, "auto");
  EXPECT_EQ(p->language, "en-US");
  EXPECT_EQ(p->units, "kilometers");
  EXPECT_EQ(p->from, (LngLat{0.0, 0.0}));
  EXPECT_FALSE(p->heading);
  EXPECT_TRUE(p->stops.empty());
  EXPECT_EQ(p->alternatives, 0);
}

TEST(ReadStartParams, ReadsEveryField) {
  auto p = read_start_params(R"({"from":{"lng":13.4,"lat":52.5},"heading":87.4,
    "stops":[{"id":"s1","at":[13.5,52.6],"order_ids":[12,-7],"stop_number":4,"is_end":true,
              "approach_m":500,"arrive_m":20,"approach":{"walk_m":40},"extra":{"b":1,"a":2}}],
    "costing":"truck","language":"de-DE","units":"miles","extra":{"k":"v"},"alternatives":2,
    "avoid":["tolls","x"]})");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->from, (LngLat{13.4, 52.5}));
  EXPECT_EQ(p->heading, 87.4);
  ASSERT_EQ(p->stops.size(), 1u);
  const NavStop& s = p->stops[0];
  EXPECT_EQ(s.id, "s1");
  EXPECT_EQ(s.at, (LngLat{13.5, 52.6}));
  EXPECT_EQ(s.order_ids, (std::vector<std::int64_t>{12, -7}));
  EXPECT_EQ(s.stop_number, 4);
  EXPECT_TRUE(s.is_end);
  EXPECT_EQ(s.approach_m, 500.0);
  EXPECT_EQ(s.arrive_m, 20.0);
  ASSERT_TRUE(s.approach);
  EXPECT_EQ(s.extra.size(), 2u);
  EXPECT_EQ(p->costing, "truck");
  EXPECT_EQ(p->alternatives, 2);
  EXPECT_EQ(p->avoid, (std::vector<std::string>{"tolls", "x"}));
}

TEST(ReadStopList, ArrayFormOfAStop) {
  auto stops = read_stop_list(R"([["a",[1.5,2.5]], ["b",{"lng":1,"lat":2},[3],null,false,null]])");
  ASSERT_TRUE(stops) << stops.error();
  ASSERT_EQ(stops->size(), 2u);
  EXPECT_EQ((*stops)[0].at, (LngLat{1.5, 2.5}));
  EXPECT_EQ((*stops)[1].order_ids, std::vector<std::int64_t>{3});
  EXPECT_FALSE((*stops)[1].stop_number);
}

TEST(ReadFreeDriveParams, BlankTextGivesDefaults) {
  auto p = read_free_drive_params(" \xe2\x80\x83 ");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->costing, "auto");
  auto q = read_free_drive_params(R"(["bicycle","fr-FR"])");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->costing, "bicycle");
  EXPECT_EQ(q->language, "fr-FR");
  EXPECT_EQ(q->units, "kilometers");
  EXPECT_FALSE(read_free_drive_params(R"(["a","b","c",{},1])"));
}

TEST(CanonicalAvoid, KeepsTheFourWordsOnceInFixedOrder) {
  EXPECT_EQ(canonical_avoid({"ferries", "Tolls", "tolls", "ferries"}),
            (std::vector<std::string>{"tolls", "ferries"}));
  EXPECT_EQ(canonical_avoid({"unpaved", "highways", "x"}),
            (std::vector<std::string>{"highways", "unpaved"}));
  EXPECT_TRUE(canonical_avoid({"toll", "Ferries"}).empty());
}

TEST(WriteStop, MinimalStopHasFiveKeys) {
  NavStop s;
  s.id = "a";
  s.at = {1.0, 2.0};
  json::Buffer out;
  json::Writer w(out);
  write_stop(w, s);
  EXPECT_EQ(
      out.view(),
      R"({"at":{"lat":2.0,"lng":1.0},"id":"a","is_end":false,"order_ids":[],"stop_number":null})");
}

TEST(WriteStop, OptionalKeysInByteOrder) {
  auto stops = read_stop_list(R"([{"id":"a","at":[1,2],"approach":{"z":1,"a":[]},"approach_m":5,
    "arrive_m":6,"extra":{"b":1,"a":2},"stop_number":7,"order_ids":[-1]}])");
  ASSERT_TRUE(stops);
  json::Buffer out;
  json::Writer w(out);
  write_stop(w, (*stops)[0], "pending");
  EXPECT_EQ(
      out.view(),
      R"({"approach":{"a":[],"z":1},"approach_m":5.0,"arrive_m":6.0,"at":{"lat":2.0,"lng":1.0},)"
      R"("extra":{"a":2,"b":1},"id":"a","is_end":false,"order_ids":[-1],"state":"pending",)"
      R"("stop_number":7})");
}

}  // namespace
}  // namespace kelo
