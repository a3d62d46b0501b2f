#include "tracking/voice.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kelo {
namespace {

std::vector<Announcement> listed(const DueAnnouncements& due) {
  return {due.begin(), due.end()};
}

Maneuver maneuver(std::string name, bool alert = true, bool pre = true, bool post = true) {
  Maneuver m;
  if (alert) m.verbal_alert = "alert " + name;
  if (pre) m.verbal_pre = "pre " + name;
  if (post) m.verbal_post = "post " + name;
  return m;
}

// Two legs; the maneuvers of leg 0 are named m0..m3, those of leg 1 n0, n1.
Route route() {
  Route r;
  r.legs.resize(2);
  r.legs[0].maneuvers = {maneuver("m0"), maneuver("m1"), maneuver("m2"), maneuver("m3")};
  r.legs[1].maneuvers = {maneuver("n0"), maneuver("n1")};
  return r;
}

Progress at(std::uint64_t leg, std::uint64_t maneuver, double to_next_m, double along_m = 500) {
  Progress p;
  p.leg = leg;
  p.maneuver = maneuver;
  p.to_next_maneuver_m = to_next_m;
  p.along_leg_m = along_m;
  return p;
}

// The texts spoken along a series of distances to the next maneuver, from the
// start of the leg (so that no "post" mixes in).
std::vector<std::string> drive(SpokenMemory& spoken, const NavOptions& o, const Route& r,
                               std::uint64_t leg, std::uint64_t maneuver,
                               std::initializer_list<double> distances, double speed) {
  std::vector<std::string> out;
  for (double d : distances)
    for (const Announcement& a : announcements_due(spoken, o, r, at(leg, maneuver, d, 0), speed))
      out.emplace_back(a.text);
  return out;
}

using Texts = std::vector<std::string>;

TEST(AnnouncementKind, Names) {
  EXPECT_EQ(announcement_kind_name(AnnouncementKind::Alert), "alert");
  EXPECT_EQ(announcement_kind_name(AnnouncementKind::Pre), "pre");
  EXPECT_EQ(announcement_kind_name(AnnouncementKind::Post), "post");
}

TEST(AnnouncementsDue, ZonesFollowTheSpeed) {
  const NavOptions o;
  const Route r = route();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double speed;
    std::initializer_list<double> distances;
    Texts spoken;
  };
  const Case cases[] = {
      // 20 m/s: alert from 1200 m down to 400 m, pre from 240 m.
      {20, {1300, 1201, 1200, 800, 400, 241, 240, 100, 0}, {"alert m1", "pre m1"}},
      {20, {399, 241}, {}},
      // Seen first inside the pre zone: the alert is gone for good.
      {20, {200, 150, 800}, {"pre m1"}},
      // Slow traffic: pre at the 60 m minimum, no alert zone at all.
      {3, {1000, 400, 180, 61, 60}, {"pre m1"}},
      // Standing or unknown speed counts as 1 m/s.
      {0, {400, 61, 60}, {"pre m1"}},
      {nan, {400, 61, 60}, {"pre m1"}},
      {-5, {400, 61, 60}, {"pre m1"}},
  };
  for (const Case& c : cases) {
    SpokenMemory spoken;
    EXPECT_EQ(drive(spoken, o, r, 0, 0, c.distances, c.speed), c.spoken) << c.speed;
  }
}

TEST(AnnouncementsDue, KindsAndIndicesOfAPassedManeuver) {
  const NavOptions o;
  const Route r = route();
  SpokenMemory spoken;
  // Just past maneuver 1, the next one 1500 m away at 25 m/s.
  auto due = listed(announcements_due(spoken, o, r, at(0, 1, 1500), 25));
  EXPECT_EQ(due, (std::vector<Announcement>{{"post m1", 0, 1, AnnouncementKind::Post},
                                            {"alert m2", 0, 2, AnnouncementKind::Alert}}));
  EXPECT_TRUE(announcements_due(spoken, o, r, at(0, 1, 1400), 25).empty());
  EXPECT_EQ(listed(announcements_due(spoken, o, r, at(0, 1, 100), 25)),
            (std::vector<Announcement>{{"pre m2", 0, 2, AnnouncementKind::Pre}}));
  // Remembered: inserting them again adds nothing.
  EXPECT_FALSE(spoken.insert(0, 1, AnnouncementKind::Post));
  EXPECT_FALSE(spoken.insert(0, 2, AnnouncementKind::Alert));
  EXPECT_FALSE(spoken.insert(0, 2, AnnouncementKind::Pre));
  EXPECT_TRUE(spoken.insert(0, 2, AnnouncementKind::Post));
}

TEST(AnnouncementsDue, PostNeedsDistanceAndAStartedLeg) {
  const NavOptions o;
  const Route r = route();
  struct Case {
    Progress p;
    Texts spoken;
  };
  const Case cases[] = {
      {at(0, 1, 1000), {"post m1"}},
      {at(0, 1, 999.9), {}},
      {at(0, 0, 5000, 0), {}},  // at the very start of a leg nothing is behind
      {at(0, 0, 5000, 0.1), {"post m0"}},
      // The last maneuver of a leg still gets its post, and nothing follows.
      {at(0, 3, 2000), {"post m3"}},
      {at(0, 3, 10), {}},
  };
  for (const Case& c : cases) {
    SpokenMemory spoken;
    Texts got;
    for (const Announcement& a : announcements_due(spoken, o, r, c.p, 10)) got.emplace_back(a.text);
    EXPECT_EQ(got, c.spoken) << c.p.maneuver << " " << c.p.to_next_maneuver_m;
  }
}

TEST(AnnouncementsDue, MissingTextsOnlyCloseTheAlert) {
  const NavOptions o;
  Route r = route();
  r.legs[0].maneuvers[1] = maneuver("m1", true, false, true);  // no pre text
  r.legs[0].maneuvers[2] = maneuver("m2", false, true, true);  // no alert text
  SpokenMemory spoken;
  EXPECT_EQ(drive(spoken, o, r, 0, 0, {200, 100}, 20), Texts{});
  EXPECT_FALSE(spoken.insert(0, 1, AnnouncementKind::Alert));  // closed
  EXPECT_TRUE(spoken.insert(0, 1, AnnouncementKind::Pre));     // never said
  EXPECT_EQ(drive(spoken, o, r, 0, 0, {800}, 20), Texts{});    // the alert came too late
  EXPECT_EQ(drive(spoken, o, r, 0, 1, {800, 200}, 20), Texts{"pre m2"});
}

TEST(AnnouncementsDue, OncePerRouteAndLeg) {
  const NavOptions o;
  const Route r = route();
  SpokenMemory spoken;
  EXPECT_EQ(drive(spoken, o, r, 0, 0, {800, 200}, 20), (Texts{"alert m1", "pre m1"}));
  // The same maneuver numbers on the next leg are other maneuvers.
  EXPECT_EQ(drive(spoken, o, r, 1, 0, {800, 200}, 20), (Texts{"alert n1", "pre n1"}));
  EXPECT_EQ(drive(spoken, o, r, 0, 0, {800, 200}, 20), Texts{});
  // A new route starts with an empty memory.
  spoken.clear();
  EXPECT_EQ(drive(spoken, o, r, 0, 0, {800, 200}, 20), (Texts{"alert m1", "pre m1"}));
}

TEST(AnnouncementsDue, OptionsAndOutOfRangeProgress) {
  const Route r = route();
  NavOptions o;
  o.pre_min_m = std::numeric_limits<double>::quiet_NaN();  // only the time counts
  SpokenMemory a;
  EXPECT_EQ(drive(a, o, r, 0, 0, {61, 13, 12}, 1), Texts{"pre m1"});
  o = NavOptions{};
  o.post_min_m = 50;
  o.alert_min_m = 100;
  SpokenMemory b;
  EXPECT_EQ(listed(announcements_due(b, o, r, at(0, 1, 100), 5)),
            (std::vector<Announcement>{{"post m1", 0, 1, AnnouncementKind::Post},
                                       {"alert m2", 0, 2, AnnouncementKind::Alert}}));

  SpokenMemory c;
  Route bare;
  bare.legs.resize(1);
  EXPECT_TRUE(announcements_due(c, o, bare, at(0, 0, 100), 20).empty());
  EXPECT_TRUE(announcements_due(c, o, r, at(2, 0, 100), 20).empty());
  EXPECT_TRUE(announcements_due(c, o, r, at(0, 4, 100), 20).empty());
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  EXPECT_TRUE(announcements_due(c, o, r, at(0, top, 100), 20).empty());
}

}  // namespace
}  // namespace kelo
