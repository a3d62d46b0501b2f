// A journal recorded from a fresh controller replays to exactly the event
// texts of the original drive.
#include "controller/replay.h"

#include <gtest/gtest.h>

#include <cmath>

#include "drive.h"

namespace kelo::test {
namespace {

// Records every command's result, like a host logging what it got.
class Recorder {
 public:
  // Journalling is switched on before any command is sent, so the journal covers everything that
  // record() sees. The test pairs journal and results by position and would drift apart if a
  // command ran earlier.
  explicit Recorder(const char* options) : host_(options) { kelo_journal(host_.handle(), true); }
  kelo_controller* h() { return host_.handle(); }
  Host& host() { return host_; }
  // Passes a command's result through the host and keeps its text. A result without a request
  // reports id 0 and leaves last_id_ alone, so the id of a request survives the fixes and ticks
  // that follow it.
  std::string record(char* result) {
    std::string r = host_.keep(result);
    if (std::uint64_t id = host_.request_id()) last_id_ = id;
    results_.push_back(r);
    return r;
  }
  // The id of the latest need_route or need_match seen.
  std::uint64_t last_id() const { return last_id_; }
  const std::vector<std::string>& results() const { return results_; }

 private:
  Host host_;
  std::vector<std::string> results_;
  std::uint64_t last_id_ = 0;
};

// The single edge spans the whole matched shape, from point 0 to the last one. `matched` must not
// be empty, as size() - 1 would wrap around.
std::string match_answer(const std::vector<LngLat>& matched, const std::vector<LngLat>& ahead) {
  return to_text(MatchAnswer{.matched = MatchedPart{.shape = matched,
                                                    .edges = {{.begin = 0,
                                                               .end = matched.size() - 1,
                                                               .names = {"Main Street"},
                                                               .speed_limit = 50}}},
                             .ahead = AheadPart{.shape = ahead},
                             .session = "m1"});
}

TEST(Replay, AJournalReplaysToTheSameEvents) {
  // Fixes count as lost after 2 s, so the 25 s in the tunnel without any are long enough to bring
  // out estimated positions.
  Recorder r("{\"share_speeds\":true,\"lost_after_ms\":2000}");
  kelo_controller* h = r.h();
  // Two stops on a road north; a tunnel on the first leg from 800 m to 1200 m.
  AnswerLeg first{
      north_line(0, 2000), {{0, 100, "Head north.", "", "Continue."}, {15, 60, "Keep on."}}, 160};
  // The numbers are indices into the shape, whose points lie 100 m apart: 8 and 12 are the
  // tunnel's 800 m and 1200 m, and the limit from 0 to 20 covers the whole 2000 m.
  first.attributes = {.speed_limits = {{0, 20, 50}}, .tunnels = {{8, 12}}};
  AnswerLeg second{north_line(2000, 3000), {{0, 60, "Go on.", "In a while, go on."}}, 60};
  r.record(
      kelo_start(h, ("{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" +
                     stop_json("one", offset(2000)) + "," + stop_json("two", offset(3000)) + "]}")
                        .c_str()));
  r.record(kelo_route_answer(
      h, 1, to_text(RouteAnswer{.trip = {.legs = {first, second}}, .session = "s1"}).c_str()));

  // Both run on across the calls of drive_to, so each stretch continues where and when the last
  // one ended.
  std::int64_t t = 0;
  double along = 0;
  // One step is 15 m and 1 s, which agrees with the 15 m/s given in each fix. The bound is
  // inclusive and `along` ends one step past it: drive_to(750) sends 51 fixes, from 0 m to 750 m,
  // and leaves `along` at 765 and t at 51000.
  auto drive_to = [&](double until, double east = 0.0) {
    for (; along <= until; along += 15.0, t += 1000) {
      for (int k = 0; k < 5; ++k)
        r.record(kelo_motion(h, t + 200 * k, 0.5 * std::sin(along), 0.1, -0.2));
      LngLat p = offset(along, east);
      r.record(kelo_update(h, static_cast<std::uint64_t>(t), p.lng, p.lat, 15.0, 0.0, 5.0));
      r.record(kelo_tick(h, t + 500));
    }
  };
  drive_to(750);
  // The tunnel: ticks only.
  for (int k = 0; k < 25; ++k, t += 1000) r.record(kelo_tick(h, t));
  // The vehicle kept its speed while no fixes came: 765 m + 375 m puts the next fix at 1140 m,
  // still inside the tunnel.
  along += 25 * 15.0;
  drive_to(1300);
  // A detour east of the road, then the reroute's answer.
  drive_to(1400, 80.0);
  std::uint64_t id = r.last_id();
  // The first retry falls due 5 s after a failure, so six ticks a second apart are enough to bring
  // it out.
  r.record(kelo_route_failed(h, id));
  for (int k = 0; k < 6; ++k, t += 1000) r.record(kelo_tick(h, t));
  // The retry is a request of its own with a new id; an answer under the failed one would be
  // stale.
  id = r.last_id();
  r.record(kelo_route_answer(
      h, id,
      route_answer({AnswerLeg{north_line(1400, 2000), {{0, 40, "Back on the road."}}, 40}, second})
          .c_str()));
  drive_to(2000);
  // Standing at the first stop at walking pace or less gives the drive its arrival.
  for (int k = 0; k < 5; ++k, t += 1000) {
    LngLat p = offset(2000);
    r.record(kelo_update(h, static_cast<std::uint64_t>(t), p.lng, p.lat, 0.5, 0.0, 5.0));
  }
  std::string stops = "[";
  stops += stop_json("two", offset(3000));
  stops += ",";
  stops += stop_json("three", offset(3500));
  stops += "]";
  r.record(kelo_set_stops(h, stops.c_str()));
  r.record(kelo_skip_stop(h, "three"));
  // Every other command once, so that each one's journal line reads back.
  r.record(kelo_set_avoid(h, "[\"tolls\",\"ferries\"]"));
  // Some of these commands name things the drive does not have, such as the stop "nowhere". They
  // must be journalled like the others, because the replay is compared command by command.
  r.record(kelo_complete_stop(h, "two"));
  r.record(kelo_reopen_stop(h, "two"));
  r.record(kelo_complete_stops(h, "[\"two\",\"nowhere\"]"));
  r.record(kelo_accept_faster(h));
  r.record(kelo_choose_alternative(h, 4));
  r.record(kelo_reports_off(h));
  r.record(kelo_stop(h));

  // Free drive on a matched road.
  r.record(kelo_start_free_drive(h, "{\"costing\":\"bicycle\"}"));
  // Only the place starts again at 0 m. The clock `t` runs on, as the journal belongs to one
  // controller.
  along = 0;
  drive_to(60);
  id = r.last_id();
  r.record(kelo_match_answer(h, id,
                             match_answer(north_line(0, 300, 15), north_line(300, 1000)).c_str()));
  drive_to(150);
  id = r.last_id();
  r.record(kelo_match_failed(h, id));
  drive_to(300);
  r.record(kelo_stop(h));

  std::string journal = take(kelo_journal_take(h));
  Result<std::vector<std::string>> replayed = replay_journal(journal);
  ASSERT_TRUE(replayed) << replayed.error();
  // One result per command: the counts must agree before the texts can be compared by index.
  ASSERT_EQ(replayed->size(), r.results().size());
  for (std::size_t i = 0; i < replayed->size(); ++i)
    ASSERT_EQ((*replayed)[i], r.results()[i]) << "command " << i;

  // The drive did what it was meant to cross.
  std::string all;
  // Equal texts alone would also come from a drive in which nothing happened. Each text below
  // belongs to one step: the tunnel, the detour, the wait at 2000 m, the new stop list, the free
  // drive with its match, and the failed reroute.
  for (const std::string& s : r.results()) all += s;
  for (const char* what : {"\"estimated\":true", "\"reason\":\"off_route\"", "\"type\":\"arrive\"",
                           "\"reason\":\"stops_changed\"", "\"type\":\"need_match\"",
                           "\"road_name\":\"Main Street\"", "\"online\":false"})
    EXPECT_NE(all.find(what), std::string::npos) << "missing " << what;
}

// Being JSON and naming a call is not enough for a line to be accepted. Empty text, on the other
// hand, is a journal of no commands and gives an empty list rather than an error.
TEST(Replay, RefusesTextThatIsNotAJournal) {
  EXPECT_FALSE(replay_journal("{\"call\":\"stop\",\"t\":null}\n"));
  EXPECT_FALSE(replay_journal("not json\n"));
  auto empty = replay_journal("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace kelo::test
