#include "tracking/probes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "geo/geodesy.h"

namespace kelo {
namespace {

constexpr double kMetresPerDegree = kEarthDiameterM / 2.0 * kDegToRad;

double lat_of(double north_m) {
  return north_m / kMetresPerDegree;
}

std::vector<std::int64_t> times(const std::vector<ProbeSample>& samples) {
  std::vector<std::int64_t> out;
  for (const ProbeSample& s : samples) out.push_back(s.time);
  return out;
}

TEST(ProbeSample, NeedsAnAccurateFixAndFiveSecondsSinceTheLast) {
  ProbeTrack t;
  probe_sample(t, 0, 5.0, 10.0, 90.0, {13.4, 52.5});
  probe_sample(t, 4999, 5.0, 10.0, 90.0, {13.4, 52.5});
  probe_sample(t, 5000, 5.0, std::nullopt, 91.0, {13.5, 52.6});
  probe_sample(t, 9000, 5.0, 10.0, 90.0, {13.4, 52.5});
  probe_sample(t, 2000, 5.0, 10.0, 90.0, {13.4, 52.5});  // the clock went back
  ASSERT_EQ(t.held.size(), 2u);
  EXPECT_EQ(t.held[0].first, (ProbeSample{0, {13.4, 52.5}, 10.0, 90.0}));
  EXPECT_EQ(t.held[1].first, (ProbeSample{5000, {13.5, 52.6}, std::nullopt, 91.0}));
  EXPECT_EQ(t.last_sample_ms, 5000);

  struct Case {
    std::optional<double> accuracy;
    bool taken;
  };
  for (Case c : {Case{30.0, true}, Case{0.0, true}, Case{30.1, false}, Case{std::nullopt, false},
                 Case{std::numeric_limits<double>::quiet_NaN(), false}}) {
    ProbeTrack one;
    probe_sample(one, 0, c.accuracy, 10.0, 0.0, {0.0, 0.0});
    EXPECT_EQ(one.held.size(), c.taken ? 1u : 0u) << c.accuracy.value_or(-1);
    EXPECT_EQ(one.last_sample_ms.has_value(), c.taken);
  }

  // Times at the ends of the clock do not overflow the spacing.
  const std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  const std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  ProbeTrack ends;
  probe_sample(ends, lo, 5.0, 1.0, 0.0, {0.0, 0.0});
  probe_sample(ends, hi, 5.0, 1.0, 0.0, {0.0, 0.0});
  probe_sample(ends, lo, 5.0, 1.0, 0.0, {0.0, 0.0});
  ASSERT_EQ(ends.held.size(), 2u);
  EXPECT_EQ(ends.held[0].first.time, lo);
  EXPECT_EQ(ends.held[1].first.time, hi);
}

TEST(ProbePosition, SumsTheDistanceFromTheSecondPositionOn) {
  ProbeTrack t;
  probe_position(t, {0.0, lat_of(100)});
  EXPECT_EQ(t.travelled_m, 0.0);
  EXPECT_EQ(t.last_position, (LngLat{0.0, lat_of(100)}));
  probe_position(t, {0.0, lat_of(350)});
  EXPECT_NEAR(t.travelled_m, 250.0, 1e-6);
  // A position that is not a number is passed over; the next real one
  // counts the whole way from the last real one.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  probe_position(t, {nan, lat_of(400)});
  probe_position(t, {0.0, std::numeric_limits<double>::infinity()});
  EXPECT_NEAR(t.travelled_m, 250.0, 1e-6);
  EXPECT_EQ(t.last_position, (LngLat{0.0, lat_of(350)}));
  probe_position(t, {0.0, lat_of(450)});
  EXPECT_NEAR(t.travelled_m, 350.0, 1e-6);
}

// The privacy margins at their exact limits. Each sample is taken at a set
// distance driven; a position repeated in place adds nothing, so setting
// travelled_m and calling probe_position runs the release at exactly that
// distance.
struct Track {
  ProbeTrack t;
  std::int64_t next_ms = 0;
  Track() { probe_position(t, {13.4, 52.5}); }
  void sample_at(double travelled_m) {
    t.travelled_m = travelled_m;
    probe_sample(t, next_ms, 5.0, 10.0, 0.0, {13.4, 52.5});
    next_ms += 5000;
  }
  void drive_to(double travelled_m) {
    t.travelled_m = travelled_m;
    probe_position(t, {13.4, 52.5});
  }
};

TEST(ProbeRelease, NothingFromTheFirst500MetresAfterAReset) {
  // Distances with exact binary forms, so that 500 m later is exact too.
  Track k;
  k.sample_at(0);
  k.sample_at(499.75);
  k.sample_at(500.0);
  k.drive_to(999.5);
  EXPECT_EQ(k.t.held.size(), 2u);  // the one from 0 m was dropped unreleased
  EXPECT_TRUE(k.t.released.empty());
  k.drive_to(999.75);
  EXPECT_EQ(k.t.held.size(), 1u);  // and so was the one from 499.75 m
  EXPECT_TRUE(k.t.released.empty());
  k.drive_to(999.875);
  EXPECT_TRUE(k.t.released.empty());
  k.drive_to(1000.0);
  EXPECT_EQ(times(k.t.released), (std::vector<std::int64_t>{10000}));
  EXPECT_TRUE(k.t.held.empty());
}

TEST(ProbeRelease, NothingFromTheLast500MetresBeforeAHandOver) {
  Track k;
  k.sample_at(600);
  k.sample_at(700);
  k.sample_at(1100);
  k.drive_to(1099.99);
  EXPECT_TRUE(k.t.released.empty());
  k.drive_to(1100);
  EXPECT_EQ(times(k.t.released), (std::vector<std::int64_t>{0}));
  k.drive_to(1599.99);
  // Handed over now, the samples of the last 500 m stay behind.
  EXPECT_EQ(times(k.t.released), (std::vector<std::int64_t>{0, 5000}));
  ASSERT_EQ(k.t.held.size(), 1u);
  EXPECT_EQ(k.t.held.front().second, 1100.0);
}

TEST(ProbeRelease, ADriveWithASampleEvery100Metres) {
  // Positions every 50 m due north; a sample at 50 m, 150 m, 250 m, ...
  ProbeTrack t;
  std::int64_t ms = 0;
  auto drive = [&](double from_m, double to_m) {
    for (double m = from_m; m <= to_m; m += 50) {
      probe_position(t, {0.0, lat_of(m)});
      if (static_cast<long>(m) % 100 == 50) probe_sample(t, ms, 8.0, 10.0, 0.0, {0.0, lat_of(m)});
      ms += 2500;
    }
  };
  drive(0, 800);
  // A hand-over now would give nothing: samples from before 500 m are
  // dropped as they come due, the later ones are still within 500 m of the
  // vehicle.
  EXPECT_TRUE(t.released.empty());
  EXPECT_EQ(t.held.size(), 5u);  // 350 m to 750 m
  drive(850, 1200);
  // 550 m and 650 m are now more than 500 m behind; 750 m is not.
  ASSERT_EQ(t.released.size(), 2u);
  EXPECT_DOUBLE_EQ(t.released[0].at.lat, lat_of(550));
  EXPECT_DOUBLE_EQ(t.released[1].at.lat, lat_of(650));
  EXPECT_EQ(t.held.size(), 5u);  // 750 m to 1150 m
}

}  // namespace
}  // namespace kelo
