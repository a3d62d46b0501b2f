/*
 * Feeds hand-made gyroscope and accelerometer samples and position fixes into a MotionState and
 * checks heading, speed, distance and learned corrections against numbers worked out by hand.
 * motion_sensor_update integrates the samples between fixes; motion_fix_input compares their sums
 * with the change in speed and course since the fix before, learns bias, mounting angle and gain
 * from that, and restarts the sums. So the samples of a second have to come before the fix that
 * ends it, the order Drive keeps. The last tests store the state as JSON and read it back.
 */
#include "tracking/motion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "json/writer.h"
#include "support.h"
#include "wire/journal.h"

namespace kelo {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A vehicle driven second by second: two sensor samples half a second apart
// per second, then a fix at the end of the second.
struct Drive {
  MotionState m;
  std::int64_t t = 0;
  double course = 90.0;

  // Sample at t so that the next samples integrate whole half-seconds.
  explicit Drive(double speed) {
    // This sample comes before the fix so that the fix clears it from the count. Counted into the
    // first second, its zero would pull a mean reading of 2 down to 4/3.
    motion_sensor_update(m, t, 0.0, 0.0, 0.0);
    motion_fix_input(m, t, speed, course);
  }
  void second(double speed, double course_change, double yaw, double ax = 0.0, double ay = 0.0) {
    motion_sensor_update(m, t + 500, yaw, ax, ay);
    motion_sensor_update(m, t + 1000, yaw, ax, ay);
    t += 1000;
    course += course_change;
    motion_fix_input(m, t, speed, course);
  }
  // A turn of `seconds` at 10 degrees per second whose gyroscope reading
  // relates to the course change by `ratio`, closed by a straight second.
  void turn(double ratio, int seconds = 3) {
    // The gyroscope reads positive to the left while course grows to the right, hence the minus.
    // At ratio 1.1 it reads -11 for +10 degrees per second, which is 33 degrees against 30 after
    // three seconds.
    for (int i = 0; i < seconds; ++i) second(10.0, 10.0, -10.0 * ratio);
    // A turn is judged once it ends, so this second is what makes it count. Reading zero on a
    // straight course, it also leaves the bias at 0.
    second(10.0, 0.0, 0.0);
  }
};

TEST(MotionSensor, StepIsClampedAndTheFirstSampleIntegratesNothing) {
  MotionState m;
  motion_fix_input(m, 0, 10.0, 90.0);
  motion_sensor_update(m, 100, 10.0, 0.0, 0.0);
  EXPECT_EQ(m.heading, 90.0);
  EXPECT_EQ(m.yaw_n, 1u);
  motion_sensor_update(m, 900, 10.0, 0.0, 0.0);  // 800 ms later: only 0.5 s counts
  // 10 degrees per second for the clamped 0.5 s is 5 degrees to the left: 90 - 5 = 85. yaw_int
  // keeps the gyroscope's sign, turned the heading's.
  EXPECT_DOUBLE_EQ(*m.heading, 85.0);
  EXPECT_DOUBLE_EQ(m.yaw_int, 5.0);
  EXPECT_DOUBLE_EQ(m.turned, -5.0);
  motion_sensor_update(m, 400, 10.0, 0.0, 0.0);  // back in time: no step
  motion_sensor_update(m, 400, 10.0, 0.0, 0.0);  // same time: no step
  EXPECT_DOUBLE_EQ(*m.heading, 85.0);
  // The time follows the clock backwards, so integration can go on from there instead of waiting
  // for 900 to come round again.
  EXPECT_EQ(m.last_time, 400);
  EXPECT_EQ(m.yaw_n, 4u);
}

TEST(MotionSensor, HeadingTurnsByCorrectedYawOverGainAndWraps) {
  // The heading moves by -(yaw - bias) / gain * 0.5 and is brought back into 0 to 360. First row:
  // 2 - 5 = -3, so 357. Second row: 358 + 4 = 362, so 2.
  struct Case {
    std::optional<double> gain;
    double bias;
    double start;
    double yaw;  // for 0.5 s
    double heading;
  } cases[] = {
      {std::nullopt, 0.0, 2.0, 10.0, 357.0},  // -10 deg/s, across north
      {std::nullopt, 1.0, 358.0, -7.0, 2.0},  // -(-7 - 1) = +8 deg/s
      {1.25, 0.0, 100.0, 10.0, 96.0},         // 10 / 1.25 = 8 deg/s
      {-1.25, 0.0, 100.0, 10.0, 104.0},       // upside down: the other way
      {0.0, 0.0, 100.0, 10.0, 95.0},          // a gain that cannot divide counts as 1
      {std::nullopt, 0.0, 0.0, 720.0, 0.0},   // a whole turn comes back to 0
  };
  for (const Case& c : cases) {
    MotionState m;
    m.gain = c.gain;
    m.bias = c.bias;
    m.heading = c.start;
    m.last_time = 0;
    motion_sensor_update(m, 500, c.yaw, 0.0, 0.0);
    ASSERT_TRUE(m.heading);
    EXPECT_NEAR(*m.heading, c.heading, 1e-9) << c.start << " " << c.yaw;
    // The tolerance above would let -1e-12 pass for 0, so the range is checked exactly: 0 is in
    // it, 360 is not.
    EXPECT_GE(*m.heading, 0.0);
    EXPECT_LT(*m.heading, 360.0);
  }
}

TEST(MotionSensor, SamplesAloneNeverStartAHeading) {
  MotionState m;
  for (std::int64_t t = 0; t < 5000; t += 100) motion_sensor_update(m, t, 30.0, 1.0, 1.0);
  EXPECT_FALSE(m.heading);
  motion_fix_input(m, 5000, 1.9, 45.0);  // too slow to trust the course
  EXPECT_FALSE(m.heading);
  motion_fix_input(m, 6000, 2.0, std::nullopt);
  EXPECT_FALSE(m.heading);
  // 2.0 is the lowest speed at which a course is taken, and a course of 370 is wrapped to 10.
  motion_fix_input(m, 7000, 2.0, 370.0);
  EXPECT_EQ(m.heading, 10.0);
  motion_fix_input(m, 8000, std::nullopt, 90.0);  // kept, but no speed any more
  EXPECT_EQ(m.heading, 10.0);
  EXPECT_FALSE(m.speed);
  EXPECT_EQ(m.cap, 0.0);
}

TEST(MotionSensor, BiasFollowsTheGyroscopeOnlyWhileStanding) {
  struct Case {
    std::optional<double> last_speed;
    // Each sample moves the bias a twentieth of the way to the reading: 0.05, then 0.05 + 0.05 *
    // 0.95 = 0.0975. The first sample counts although it integrates no time. A speed of 0.2 is
    // standing, 0.3 is not, and an unknown speed does not count as standing.
    double bias_after_two;
  } cases[] = {{0.2, 0.05 + 0.05 * 0.95}, {0.3, 0.0}, {std::nullopt, 0.0}};
  for (const Case& c : cases) {
    MotionState m;
    motion_fix_input(m, 0, c.last_speed, std::nullopt);
    motion_sensor_update(m, 100, 1.0, 0.0, 0.0);
    motion_sensor_update(m, 200, 1.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(m.bias, c.bias_after_two) << c.last_speed.value_or(-1);
  }
}

TEST(MotionSensor, NonFiniteInputsAreHarmless) {
  MotionState m;
  motion_fix_input(m, 0, 10.0, 90.0);
  motion_sensor_update(m, 0, kNaN, 1.0, 1.0);
  motion_sensor_update(m, 100, kInf, 1.0, 1.0);
  EXPECT_FALSE(m.last_time);  // ignored whole
  EXPECT_EQ(m.yaw_n, 0u);
  motion_sensor_update(m, 200, 0.0, kInf, 3.0);  // one bad component drops both
  EXPECT_EQ(m.acc, (std::array<double, 2>{0.0, 0.0}));
  EXPECT_EQ(m.acc_n, 1u);

  // Readings so large that their difference overflows neither spoil the
  // bias nor the heading.
  motion_fix_input(m, 1000, 0.0, 90.0);
  // The largest double minus its negative overflows to infinity. The vehicle stands, so without a
  // check both the bias and the heading would take that in.
  m.bias = -std::numeric_limits<double>::max();
  m.heading = 10.0;
  motion_sensor_update(m, 1100, std::numeric_limits<double>::max(), 0.0, 0.0);
  motion_sensor_update(m, 1200, std::numeric_limits<double>::max(), 0.0, 0.0);
  EXPECT_EQ(m.bias, -std::numeric_limits<double>::max());
  EXPECT_EQ(m.heading, 10.0);

  // Non-finite fix values count as absent.
  MotionState n;
  motion_fix_input(n, 0, kNaN, kInf);
  // The fix is still remembered for its time, even with neither speed nor course.
  ASSERT_TRUE(n.last_fix);
  EXPECT_FALSE(n.last_fix->speed);
  EXPECT_FALSE(n.last_fix->course);
  EXPECT_FALSE(n.speed);
}

TEST(MotionFix, StraightDrivingTeachesTheBias) {
  Drive d(10.0);
  // Turning right at 0.5 should read -0.5, so a reading of 2 means a bias of 2.5.
  d.second(10.0, 0.5, 2.0);  // 0.5 deg/s course change counts as straight
  // Mean reading 2 plus the true rate 0.5: a fifth of the way to 2.5.
  EXPECT_DOUBLE_EQ(d.m.bias, 0.5);

  // Across north the course change is still small: 359.8 to 0.5 is +0.7.
  MotionState n;
  motion_fix_input(n, 0, 10.0, 359.8);
  motion_sensor_update(n, 100, 1.0, 0.0, 0.0);
  motion_sensor_update(n, 600, 1.0, 0.0, 0.0);
  motion_fix_input(n, 1000, 10.0, 0.5);
  // Plain subtraction would give -359.3 and look like a turn. Wrapped, the rate is 0.7, and with
  // the mean reading of 1 the target is 1.7.
  EXPECT_NEAR(n.bias, 0.2 * 1.7, 1e-12);

  // Each row breaks one condition for learning. The reading of 3 on a straight course would
  // otherwise move the bias to 0.6.
  struct Case {
    const char* what;
    double speed;
    double course_change;
    std::int64_t gap_ms;
  } unchanged[] = {
      {"turning", 10.0, 2.0, 1000},
      {"too slow", 1.9, 0.0, 1000},
      {"fixes too far apart", 10.0, 0.0, 6000},
      {"fixes too close", 10.0, 0.0, 200},
  };
  for (const Case& c : unchanged) {
    Drive e(10.0);
    motion_sensor_update(e.m, 100, 3.0, 0.0, 0.0);
    motion_fix_input(e.m, c.gap_ms, c.speed, e.course + c.course_change);
    EXPECT_EQ(e.m.bias, 0.0) << c.what;
  }
  // No samples since the last fix: nothing to learn from.
  Drive s(10.0);
  motion_fix_input(s.m, 1000, 10.0, 90.0);
  EXPECT_EQ(s.m.bias, 0.0);
}

TEST(MotionFix, MountAngleComesFromSpeedChanges) {
  const double angle = 30.0 * std::numbers::pi / 180.0;
  const double ax = std::cos(angle), ay = std::sin(angle);
  Drive d(10.0);
  d.second(11.0, 0.0, 0.0, ax, ay);    // speeding up by 1 m/s^2
  // Braking reverses the reading, and the sign of the speed change turns it back, so both seconds
  // add up to the same 30 degrees instead of cancelling.
  d.second(10.0, 0.0, 0.0, -ax, -ay);  // braking
  EXPECT_FALSE(d.m.mount);
  EXPECT_EQ(d.m.mount_n, 2u);
  d.second(10.2, 0.0, 0.0, ax, ay);  // too gentle to count
  EXPECT_EQ(d.m.mount_n, 2u);
  d.second(11.2, 0.0, 0.0, ax, ay);
  ASSERT_TRUE(d.m.mount);
  EXPECT_NEAR(*d.m.mount, angle, 1e-12);

  // With a mounting angle the forward acceleration moves the speed, up to
  // 1.2 times the last fix speed.
  EXPECT_EQ(d.m.speed, 11.2);
  // Along the mounting angle this reading is 2 m/s^2, so half a second adds 1 m/s: 11.2 becomes
  // 12.2. The distance uses the mean of the two speeds.
  motion_sensor_update(d.m, d.t + 500, 0.0, 2 * ax, 2 * ay);
  EXPECT_NEAR(*d.m.speed, 12.2, 1e-12);
  EXPECT_NEAR(d.m.travelled, (11.2 + 12.2) / 2 * 0.5, 1e-12);
  // Eight more steps of 1 m/s would reach 20.2, but the cap holds at 1.2 * 11.2 = 13.44. The
  // braking after it stops at 0 and does not go negative.
  for (int i = 2; i < 10; ++i) motion_sensor_update(d.m, d.t + 500 * i, 0.0, 2 * ax, 2 * ay);
  EXPECT_NEAR(*d.m.speed, 1.2 * 11.2, 1e-12);
  for (int i = 10; i < 40; ++i) motion_sensor_update(d.m, d.t + 500 * i, 0.0, -2 * ax, -2 * ay);
  EXPECT_EQ(*d.m.speed, 0.0);

  // Readings pointing every which way teach no angle.
  Drive x(10.0);
  x.second(11.0, 0.0, 0.0, 1.0, 0.0);
  x.second(12.0, 0.0, 0.0, 0.0, 1.0);
  x.second(13.0, 0.0, 0.0, -1.0, 0.0);
  // The three seconds are counted, but their readings add up to (0, 1), a length of 1 where
  // agreeing ones would give 3.
  EXPECT_EQ(x.m.mount_n, 3u);
  EXPECT_FALSE(x.m.mount);
  // A gap of six seconds leaves the sums alone.
  motion_sensor_update(x.m, x.t + 100, 0.0, 1.0, 0.0);
  motion_fix_input(x.m, x.t + 6000, 20.0, x.course);
  EXPECT_EQ(x.m.mount_n, 3u);
}

TEST(MotionFix, NegativeFixSpeedGivesAnEmptyButValidSpeedRange) {
  MotionState m;
  m.mount = 0.0;
  motion_fix_input(m, 0, -1.0, 90.0);
  // 1.2 * -1 would put the upper bound below the lower bound of 0, so the cap is held at 0 and the
  // speed stays there however hard the vehicle accelerates.
  EXPECT_EQ(m.cap, 0.0);
  motion_sensor_update(m, 100, 0.0, 3.0, 0.0);
  motion_sensor_update(m, 600, 0.0, 3.0, 0.0);
  EXPECT_EQ(m.speed, 0.0);
}

TEST(MotionFix, GainIsLearnedFromTurnsOfEitherSign) {
  // The gain is the mean ratio of the turns whose sign leads by at least three: four positive
  // against one negative gives 4.6 / 4 = 1.15. Ratios such as 0.6 and 1.9 are still counted,
  // although the resulting gain is held between 0.8 and 1.25 in size; 0.3 and 2.5 are not.
  struct Case {
    const char* what;
    std::vector<double> ratios;
    std::optional<double> gain;
  } cases[] = {
      {"two turns are not enough", {1.1, 1.1}, std::nullopt},
      {"three agreeing turns", {1.1, 1.1, 1.1}, 1.1},
      {"large mean is clamped", {1.4, 1.4, 1.4}, 1.25},
      {"small mean is clamped", {0.6, 0.6, 0.6}, 0.8},
      {"upside down", {-1.1, -1.1, -1.1}, -1.1},
      {"upside down, clamped", {-1.9, -1.9, -1.9}, -1.25},
      {"the majority leads by three", {1.0, -1.1, 1.2, 1.1, 1.3}, 1.15},
      {"a lead of two is not enough", {1.0, -1.1, 1.2, 1.1}, std::nullopt},
      {"implausible ratios are ignored", {1.1, 1.1, 2.5, 0.3, 1.1}, 1.1},
  };
  for (const Case& c : cases) {
    Drive d(10.0);
    for (double r : c.ratios) d.turn(r);
    ASSERT_EQ(d.m.gain.has_value(), c.gain.has_value()) << c.what;
    if (c.gain) {
      EXPECT_NEAR(*d.m.gain, *c.gain, 1e-12) << c.what;
    }
    EXPECT_EQ(d.m.turn_s, 0.0) << c.what;
  }
}

TEST(MotionFix, TurnsThatAreTooSmallLongOrInterruptedTeachNothing) {
  Drive small(10.0);
  for (int i = 0; i < 3; ++i) small.turn(1.1, 1);  // 10 degrees each
  EXPECT_EQ(small.m.turns_pos, 0u);

  // After more than 20 s of turning the turn is closed as it stands.
  Drive long_turn(10.0);
  for (int i = 0; i < 21; ++i) long_turn.second(10.0, 10.0, -11.0);
  // The limit is tested on the time gathered before a fix: at the 21st that is 20 s, not yet more
  // than 20, so the turn closes at the 22nd.
  EXPECT_DOUBLE_EQ(long_turn.m.turn_s, 21.0);
  long_turn.second(10.0, 10.0, -11.0);
  EXPECT_EQ(long_turn.m.turns_pos, 1u);
  EXPECT_EQ(long_turn.m.turn_s, 0.0);

  struct Case {
    const char* what;
    double speed;
    std::int64_t gap_ms;
  } cases[] = {{"too slow", 2.9, 1000}, {"fixes too far apart", 10.0, 6000}};
  for (const Case& c : cases) {
    Drive d(10.0);
    d.second(10.0, 10.0, -11.0);
    d.second(10.0, 10.0, -11.0);
    ASSERT_EQ(d.m.turn_s, 2.0);
    // Two seconds of turning are already open here. The breaking fix has to discard them, not
    // close them as a turn.
    motion_sensor_update(d.m, d.t + 500, -11.0, 0.0, 0.0);
    motion_fix_input(d.m, d.t + c.gap_ms, c.speed, d.course + 10.0);
    EXPECT_EQ(d.m.turn_s, 0.0) << c.what;
    EXPECT_EQ(d.m.turn_gyro, 0.0) << c.what;
    EXPECT_EQ(d.m.turn_gnss, 0.0) << c.what;
    EXPECT_EQ(d.m.turns_pos + d.m.turns_neg, 0u) << c.what;
  }
}

TEST(MotionFix, AccumulatorsRestartAtEveryFix) {
  Drive d(10.0);
  // With a mounting angle set, the sample also moves speed and distance, so the zeros checked
  // after the fix were not zero before it.
  d.m.mount = 0.0;
  motion_sensor_update(d.m, 500, 3.0, 1.0, 2.0);
  motion_fix_input(d.m, 1000, 12.0, 95.0);
  EXPECT_EQ(d.m.yaw_sum, 0.0);
  EXPECT_EQ(d.m.yaw_n, 0u);
  EXPECT_EQ(d.m.acc, (std::array<double, 2>{0.0, 0.0}));
  EXPECT_EQ(d.m.acc_n, 0u);
  EXPECT_EQ(d.m.yaw_int, 0.0);
  EXPECT_EQ(d.m.turned, 0.0);
  EXPECT_EQ(d.m.travelled, 0.0);
  EXPECT_EQ(d.m.speed, 12.0);
  EXPECT_DOUBLE_EQ(d.m.cap, 14.4);
  EXPECT_EQ(d.m.heading, 95.0);
  EXPECT_EQ(d.m.last_fix, (MotionLastFix{12.0, 1000, 95.0}));
}

TEST(MotionFresh, WithinOneSecondEitherSide) {
  MotionState m;
  EXPECT_FALSE(motion_fresh(m, 0));
  m.last_time = 10'000;
  for (std::int64_t t : {9'000, 10'000, 11'000}) EXPECT_TRUE(motion_fresh(m, t)) << t;
  for (std::int64_t t : {8'999, 11'001}) EXPECT_FALSE(motion_fresh(m, t)) << t;
  // The true difference is 2^64 - 1, which wraps to -1 in 64 bits and would look fresh.
  m.last_time = std::numeric_limits<std::int64_t>::min();
  EXPECT_FALSE(motion_fresh(m, std::numeric_limits<std::int64_t>::max()));
}

// Builds a state with few fields left at their defaults. The turns teach a gain of -1.1, and the
// last sample has no fix after it, so the sums are not cleared. mount and travelled are set last,
// so that no sample or fix changes them.
MotionState busy_state() {
  Drive d(10.0);
  for (int i = 0; i < 3; ++i) d.turn(-1.1);
  d.second(11.0, 0.0, 0.5, 0.3, -0.7);
  d.second(9.5, 0.0, 0.5, 0.3, -0.7);
  motion_sensor_update(d.m, d.t + 300, 2.0, 0.1, 0.2);
  d.m.mount = 0.75;
  d.m.travelled = 1.5;
  return d.m;
}

TEST(MotionJson, DefaultStateHasEveryKeyWithItsType) {
  // Counters are written as integers and measures with a decimal point. The difference matters,
  // since the reader refuses 1.0 for a counter.
  EXPECT_EQ(json::to_text(motion_to_json(MotionState{})),
            R"({"acc":[0.0,0.0],"acc_n":0,"bias":0.0,"cap":0.0,"gain":null,"gnss_abs":0.0,)"
            R"("heading":null,"last_fix":null,"last_time":null,"mount":null,"mount_abs":0.0,)"
            R"("mount_n":0,"mount_sum":[0.0,0.0],"ratio_neg":0.0,"ratio_pos":0.0,"speed":null,)"
            R"("travelled":0.0,"turn_gnss":0.0,"turn_gyro":0.0,"turn_s":0.0,"turned":0.0,)"
            R"("turns_neg":0,"turns_pos":0,"yaw_int":0.0,"yaw_n":0,"yaw_sum":0.0})");
  MotionState m;
  m.last_fix = MotionLastFix{std::nullopt, -5, 12.5};
  m.last_time = -7;
  // The array starts with the time, while the struct starts with the speed.
  EXPECT_EQ(json::to_text(*json::find(motion_to_json(m), "last_fix")), "[-5,null,12.5]");
  EXPECT_EQ(json::to_text(*json::find(motion_to_json(m), "last_time")), "-7");
}

TEST(MotionJson, ReadsBackExactlyWhatWasWritten) {
  MotionState m = busy_state();
  ASSERT_TRUE(m.gain);
  ASSERT_LT(*m.gain, 0.0);
  ASSERT_TRUE(m.last_fix && m.heading && m.speed && m.last_time);
  // A double cannot hold this value and would round it up to 2^63, so the reader must not pass
  // times through one.
  m.last_time = std::numeric_limits<std::int64_t>::max();
  m.yaw_n = std::numeric_limits<std::uint32_t>::max();
  m.ratio_pos = 1e-300;

  std::string text = json::to_text(motion_to_json(m));
  MotionState back;
  ASSERT_TRUE(motion_from_json(test::parse_json(text), back)) << text;
  EXPECT_EQ(back, m) << text;
  EXPECT_EQ(json::to_text(motion_to_json(back)), text);

  // A value that was not finite is written null and read as a missing number.
  MotionState odd;
  odd.bias = kInf;
  odd.heading = kNaN;
  ASSERT_TRUE(motion_from_json(test::parse_json(json::to_text(motion_to_json(odd))), back));
  // NaN equals nothing, itself included, so the states cannot be compared whole here.
  EXPECT_TRUE(std::isnan(back.bias));
  EXPECT_FALSE(back.heading);
}

TEST(MotionJson, RefusesValuesOfTheWrongShape) {
  std::string good = json::to_text(motion_to_json(busy_state()));
  // Gives the good state with one key replaced, added or left out, so a refusal can only come from
  // that key. A key to be left out has to exist, as erase needs a real element.
  auto with = [&](std::string_view key, std::string_view value) {
    json::Value v = test::parse_json(good);
    if (value.empty()) {
      json::Object& o = *v.object();
      o.erase(
          std::find_if(o.begin(), o.end(), [&](const json::Member& m) { return m.key == key; }));
    } else {
      json::set(*v.object(), key, test::parse_json(value));
    }
    return v;
  };
  struct Case {
    std::string_view key;
    std::string_view value;  // empty: the key is left out
  } cases[] = {
      {"bias", ""},        {"bias", R"("0")"},      {"yaw_n", "-1"},
      {"yaw_n", "1.0"},    {"acc_n", "4294967296"}, {"acc", "[1.0]"},
      {"mount_sum", "{}"}, {"last_time", "1.5"},    {"last_time", "9223372036854775808"},
      {"heading", "true"}, {"last_fix", "[1,2.0]"}, {"last_fix", "[1.5,2.0,3.0]"},
      {"last_fix", "{}"},  {"gain", R"("1.1")"},    {"travelled", "[]"},
  };
  MotionState keep = busy_state();
  for (const Case& c : cases) {
    MotionState m = keep;
    EXPECT_FALSE(motion_from_json(with(c.key, c.value), m)) << c.key << " " << c.value;
    // A refused text must leave the target as it was, so nothing may be stored before every key
    // has been checked.
    EXPECT_EQ(m, keep) << c.key;
  }
  MotionState m;
  EXPECT_FALSE(motion_from_json(test::parse_json("[]"), m));
  EXPECT_FALSE(motion_from_json(json::Value(), m));
  // Unknown keys are no fault.
  EXPECT_TRUE(motion_from_json(with("later", "1"), m));
}

}  // namespace
}  // namespace kelo
