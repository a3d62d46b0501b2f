// The journal: its header, one line per command with the command's input,
// and what it leaves out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drive.h"

namespace kelo::test {
namespace {

// Taking the journal also empties it, so each call returns only what was written since the one
// before. The tests use a first call to drop the header before the commands they look at.
std::string journal(kelo_controller* h) {
  return take(kelo_journal_take(h));
}

// The header is compared as exact text, so a new option or carried value has to be added here too.
// Keys stand in alphabetical order within each object, doubles keep their decimal point (0.0)
// while counts and milliseconds have none, and a value not yet known is null. The version is
// spliced in from the build, and the closing newline belongs to the line.
const char* kDefaultHeader =
    R"({"carried":{"last":null,"last_reroute":null,"motion":{"acc":[0.0,0.0],"acc_n":0,)"
    R"("bias":0.0,"cap":0.0,"gain":null,"gnss_abs":0.0,"heading":null,"last_fix":null,)"
    R"("last_time":null,"mount":null,"mount_abs":0.0,"mount_n":0,"mount_sum":[0.0,0.0],)"
    R"("ratio_neg":0.0,"ratio_pos":0.0,"speed":null,"travelled":0.0,"turn_gnss":0.0,)"
    R"("turn_gyro":0.0,"turn_s":0.0,"turned":0.0,"turns_neg":0,"turns_pos":0,"yaw_int":0.0,)"
    R"("yaw_n":0,"yaw_sum":0.0},"next_id":1,"now":null,"ticking":false},"journal":1,)"
    R"("kelo":")" KELO_VERSION_STRING
    R"(","options":{"against_speed":3.0,"alert_min_m":400.0,"alert_seconds":60.0,)"
    R"("alternatives_window_m":300.0,"alternatives_window_ms":30000,"approach_m":300.0,)"
    R"("arrive_m":50.0,"arrive_ms":3000,"arrive_speed":2.0,"auto_traffic_reroute":false,)"
    R"("calm_after_ms":5000,"calm_maneuver_m":1000.0,"calm_speed":8.0,"continuous":false,)"
    R"("faster_by_s":180.0,"faster_share":0.1,"left_m":150.0,"live_traffic":true,)"
    R"("lost_accuracy_m":50.0,"lost_after_ms":2000,"lost_decay_ms":30000,"lost_max_m":2000.0,)"
    R"("motion":true,"motion_rate_hz":20.0,"off_route_fixes":3,"off_route_m":40.0,)"
    R"("off_route_ms":5000,"post_min_m":1000.0,"power":"full","pre_min_m":60.0,)"
    R"("pre_seconds":12.0,"report_every_ms":60000,"reroute_gap_ms":10000,"share_speeds":false,)"
    R"("speeding_after_ms":3000,"speeding_margin_kph":5.0,"traffic_check_ms":180000},)"
    R"("state":"idle"})"
    "\n";

// The first take has to give one header although the journal was switched on twice, and the second
// take has to give nothing.
TEST(Journal, AFreshControllerWritesOnlyItsHeader) {
  Host host;
  kelo_journal(host.handle(), true);
  kelo_journal(host.handle(), true);  // on twice: one header
  EXPECT_EQ(journal(host.handle()), kDefaultHeader);
  EXPECT_EQ(journal(host.handle()), "");
}

// Each command here has its own line in the expected text, in call order, even where it can have
// no effect, such as an answer to a request that was not made. The "t" field is the clock: null
// for the stop because no time is known yet, then 1000 once the fix has set it. Tick, fix and
// motion carry their own time instead.
TEST(Journal, EveryCommandWritesItsCallBeforeActing) {
  Host host;
  kelo_controller* h = host.handle();
  kelo_journal(h, true);
  journal(h);
  host.stop();
  host.tick(-5);
  // JSON has no infinity or NaN, so the speed and the course become null here, while the two bad
  // motion numbers below become 0.0.
  host.fix(1000, {13.4, 52.5}, std::numeric_limits<double>::infinity(), NAN, 7.5);
  host.keep(kelo_motion(h, 5, 1.0, NAN, INFINITY));
  // An answer that does not parse is kept as raw "text". The next one parses and is written as
  // "answer" with its keys sorted and -0 as -0.0, and a null answer is written as route_failed or
  // match_failed.
  host.keep(kelo_route_answer(h, 9, "not json"));
  host.keep(kelo_route_answer(h, 9, "{\"b\":1,\"a\":[1.0,-0]}"));
  host.keep(kelo_route_answer(h, 9, nullptr));
  host.keep(kelo_match_answer(h, 4, nullptr));
  host.keep(kelo_set_avoid(h, "[\"x\",\"tolls\"]"));
  host.keep(kelo_skip_stop(h, "s\"1"));
  host.keep(kelo_complete_stops(h, "[\"a\",\"b\"]"));
  host.keep(kelo_choose_alternative(h, 4294967295u));
  host.keep(kelo_reports_off(h));
  host.keep(kelo_accept_faster(h));
  // The short form is id and [lng, lat]. The journal spells it out as a full stop with its
  // defaults, under the call name set_stops_left.
  host.keep(kelo_set_stops(h, "[[\"a\",[1,2]]]"));
  host.keep(kelo_start_free_drive(h, nullptr));
  EXPECT_EQ(
      journal(h),
      "{\"call\":\"stop\",\"t\":null}\n"
      "{\"call\":\"tick\",\"time_ms\":-5}\n"
      "{\"call\":\"fix\",\"fix\":{\"accuracy\":7.5,\"at\":{\"lat\":52.5,\"lng\":13.4},"
      "\"course\":null,\"speed\":null,\"time\":1000}}\n"
      "{\"call\":\"motion\",\"m\":[5,1.0,0.0,0.0]}\n"
      "{\"call\":\"route_answer\",\"id\":9,\"t\":1000,\"text\":\"not json\"}\n"
      "{\"answer\":{\"a\":[1.0,-0.0],\"b\":1},\"call\":\"route_answer\",\"id\":9,\"t\":1000}\n"
      "{\"call\":\"route_failed\",\"id\":9,\"t\":1000}\n"
      "{\"call\":\"match_failed\",\"id\":4,\"t\":1000}\n"
      "{\"avoid\":[\"x\",\"tolls\"],\"call\":\"set_avoid\",\"t\":1000}\n"
      "{\"call\":\"skip_stop\",\"id\":\"s\\\"1\",\"t\":1000}\n"
      "{\"call\":\"complete_stops\",\"ids\":[\"a\",\"b\"],\"t\":1000}\n"
      "{\"call\":\"choose_alternative\",\"index\":4294967295,\"t\":1000}\n"
      "{\"call\":\"reports_off\",\"t\":1000}\n"
      "{\"call\":\"accept_faster\",\"t\":1000}\n"
      "{\"call\":\"set_stops_left\",\"stops\":[{\"at\":{\"lat\":2.0,\"lng\":1.0},\"id\":\"a\","
      "\"is_end\":false,\"order_ids\":[],\"stop_number\":null}],\"t\":1000}\n"
      "{\"call\":\"start_free_drive\",\"params\":{\"costing\":\"auto\",\"extra\":{},"
      "\"language\":\"en-US\",\"units\":\"kilometers\"},\"t\":1000}\n");
}

// Keys the host left out are written with their defaults, such as "from" at 0,0 and a null
// heading. A stop's "extra" is written because it was given; the stop in the test above has none
// and shows no such key.
TEST(Journal, StartParamsAreWrittenWithAllNineKeys) {
  Host host;
  kelo_journal(host.handle(), true);
  journal(host.handle());
  host.start(R"({"stops":[{"id":"a","at":[1,2],"extra":{"z":1}}],"avoid":["x"],"alternatives":9})");
  std::string lines = journal(host.handle());
  EXPECT_EQ(
      lines,
      "{\"call\":\"start\",\"params\":{\"alternatives\":9,\"avoid\":[\"x\"],\"costing\":\"auto\","
      "\"extra\":{},\"from\":{\"lat\":0.0,\"lng\":0.0},\"heading\":null,\"language\":\"en-US\","
      "\"stops\":[{\"at\":{\"lat\":2.0,\"lng\":1.0},\"extra\":{\"z\":1},\"id\":\"a\","
      "\"is_end\":false,\"order_ids\":[],\"stop_number\":null}],\"units\":\"kilometers\"},"
      "\"t\":null}\n");
}

// The header is taken out first, so the empty text at the end shows that neither the refused
// commands nor the two queries left a line.
TEST(Journal, RejectedCommandsQueriesAndJournalCallsWriteNothing) {
  Host host;
  kelo_controller* h = host.handle();
  kelo_journal(h, true);
  journal(h);
  host.start("{\"alternatives\":300}");
  host.keep(kelo_set_stops(h, nullptr));
  // The byte 0xff cannot occur in UTF-8, so this id is no valid text.
  host.keep(kelo_complete_stop(h, "\xff"));
  take(kelo_stop_states(h));
  take(kelo_stops_left(h));
  EXPECT_EQ(journal(h), "");
}

TEST(Journal, SwitchingOffKeepsLinesAndOnAgainWritesTheCurrentState) {
  Host host;
  kelo_controller* h = host.handle();
  kelo_journal(h, true);
  host.start("{\"stops\":[" + stop_json("end", offset(2000)) + "]}");
  host.tick(700);
  kelo_journal(h, false);
  host.tick(800);  // not journalled
  kelo_journal(h, true);
  std::string text = journal(h);
  std::vector<json::Value> lines;
  // Cuts the text into lines and parses each one. The step to nl + 1 relies on the last line
  // ending in a newline as well.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t nl = text.find('\n', at);
    lines.push_back(parse_json(text.substr(at, nl - at)));
    at = nl + 1;
  }
  // The four lines are the first header, start, the tick at 700 and the second header.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(*lines[1].find("call")->string(), "start");
  EXPECT_EQ(lines[2].find("time_ms")->number(), 700.0);
  const json::Value& header = lines[3];
  EXPECT_EQ(*header.find("state")->string(), "loading");
  // The tick at 800 has no line of its own, yet it did move the clock, and the new header carries
  // the result. The next id is 2 because the start's route request used 1.
  EXPECT_EQ(header.find("carried")->find("now")->number(), 800.0);
  EXPECT_EQ(*header.find("carried")->find("next_id")->uint_value(), 2u);
  EXPECT_EQ(*header.find("carried")->find("ticking")->boolean(), true);
}

}  // namespace
}  // namespace kelo::test
