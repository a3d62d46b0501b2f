// kelo_stop_states and kelo_stops_left: what the host reads of the stop list
// at any moment, without a command.
#include <gtest/gtest.h>

#include "drive.h"

namespace kelo::test {
namespace {

std::string states(Host& h) {
  return take(kelo_stop_states(h.handle()));
}
std::string left(Host& h) {
  return take(kelo_stops_left(h.handle()));
}

std::string at(LngLat p) {
  std::string s = "{\"lat\":";
  json::write_double(s, p.lat);
  s += ",\"lng\":";
  json::write_double(s, p.lng);
  return s + "}";
}

TEST(Queries, EmptyWithoutAHandleOrStops) {
  EXPECT_EQ(take(kelo_stop_states(nullptr)), "[]");
  EXPECT_EQ(take(kelo_stops_left(nullptr)), "[]");
  Host h;
  EXPECT_EQ(states(h), "[]");
  EXPECT_EQ(left(h), "[]");
  h.keep(kelo_start_free_drive(h.handle(), nullptr));
  EXPECT_EQ(states(h), "[]");
  EXPECT_EQ(left(h), "[]");
}

TEST(Queries, AfterStartEveryStopIsPending) {
  Host h;
  h.start("{\"stops\":[" +
          stop_json(
              "a", offset(1000),
              "\"order_ids\":[3,-4],\"stop_number\":7,\"is_end\":true,\"approach_m\":500,"
              "\"arrive_m\":20.5,\"approach\":{\"walk_m\":40},\"extra\":{\"b\":[1],\"a\":\"x\"}") +
          "," + stop_json("b", offset(2000)) + "," + stop_json("c", offset(3000)) + "]}");
  EXPECT_EQ(states(h), R"([{"id":"a","state":"pending"},{"id":"b","state":"pending"},)"
                       R"({"id":"c","state":"pending"}])");
  // "state" takes its place among the stop's keys.
  EXPECT_EQ(left(h),
            "[{\"approach\":{\"walk_m\":40},\"approach_m\":500.0,\"arrive_m\":20.5,\"at\":" +
                at(offset(1000)) +
                ",\"extra\":{\"a\":\"x\",\"b\":[1]},\"id\":\"a\",\"is_end\":true,"
                "\"order_ids\":[3,-4],\"state\":\"pending\",\"stop_number\":7},{\"at\":" +
                at(offset(2000)) +
                ",\"id\":\"b\",\"is_end\":false,\"order_ids\":[],\"state\":\"pending\","
                "\"stop_number\":null},{\"at\":" +
                at(offset(3000)) +
                ",\"id\":\"c\",\"is_end\":false,\"order_ids\":[],\"state\":\"pending\","
                "\"stop_number\":null}]");
}

std::string stop_b_left() {
  return "[{\"at\":" + at(offset(2000)) +
         ",\"id\":\"b\",\"is_end\":false,\"order_ids\":[],\"state\":\"pending\","
         "\"stop_number\":null}]";
}

TEST(Queries, FollowPassedAndReroutedStops) {
  Host h("{\"lost_after_ms\":100000000}");
  h.start("{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" + stop_json("a", offset(1000)) + "," +
          stop_json("b", offset(2000)) + "]}");
  h.answer(1, route_answer({AnswerLeg{north_line(0, 1000), {{0, 100}}, 100},
                            AnswerLeg{north_line(1000, 2000), {{0, 100}}, 100}}));
  std::int64_t t = 0;
  for (int i = 0; i <= 10; ++i, t += 10000) h.fix(t, offset(100.0 * i), 10, 0);
  ASSERT_EQ(h.of_type("arrive").size(), 1u);
  // Reached and done, but still known.
  EXPECT_EQ(states(h), R"([{"id":"a","state":"done"},{"id":"b","state":"pending"}])");
  EXPECT_EQ(left(h), stop_b_left());

  // A new route from here on leaves "a" behind among the passed stops.
  for (int i = 1; i <= 6; ++i, t += 1000) h.fix(t, offset(1000.0 + 100.0 * i, 60), 10, 0);
  ASSERT_EQ(h.of_type("need_route").size(), 1u);
  h.answer(h.request_id(), route_answer({AnswerLeg{north_line(1600, 2000), {{0, 40}}, 40}}));
  ASSERT_EQ(h.last_types(), "route reroute state");
  EXPECT_EQ(states(h), R"([{"id":"a","state":"done"},{"id":"b","state":"pending"}])");
  EXPECT_EQ(left(h), stop_b_left());

  // Every stop behind: nothing left, every state still listed.
  for (int i = 7; i <= 10; ++i, t += 10000) h.fix(t, offset(1000.0 + 100.0 * i), 10, 0);
  ASSERT_EQ(h.of_type("arrive").size(), 1u);
  EXPECT_EQ(states(h), R"([{"id":"a","state":"done"},{"id":"b","state":"done"}])");
  EXPECT_EQ(left(h), "[]");
}

TEST(Queries, WriteNoJournalLine) {
  Host h;
  h.start("{\"stops\":[" + stop_json("a", offset(1000)) + "]}");
  kelo_journal(h.handle(), true);
  std::string header = take(kelo_journal_take(h.handle()));
  ASSERT_NE(header, "");
  states(h);
  left(h);
  EXPECT_EQ(take(kelo_journal_take(h.handle())), "");
  h.stop();
  EXPECT_NE(take(kelo_journal_take(h.handle())), "");
}

}  // namespace
}  // namespace kelo::test
