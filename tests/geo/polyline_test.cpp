// Encoded polylines: the decoder's reading of any text, and the round trip
// through the encoder the tests, tools and benchmarks build answers with.
#include "geo/polyline.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support.h"
#include "testing/polyline.h"

namespace kelo {
namespace {

TEST(DecodePolyline, ReadsLatitudeFirstAndScalesByPrecision) {
  // The classic three-point example.
  const char* text = "_p~iF~ps|U_ulLnnqC_mqNvxq`@";
  std::vector<LngLat> p5 = decode_polyline(text, 5);
  ASSERT_EQ(p5.size(), 3u);
  EXPECT_DOUBLE_EQ(p5[0].lng, -120.2);
  EXPECT_DOUBLE_EQ(p5[0].lat, 38.5);
  EXPECT_DOUBLE_EQ(p5[1].lng, -120.95);
  EXPECT_DOUBLE_EQ(p5[1].lat, 40.7);
  EXPECT_DOUBLE_EQ(p5[2].lng, -126.453);
  EXPECT_DOUBLE_EQ(p5[2].lat, 43.252);
  std::vector<LngLat> p6 = decode_polyline(text, 6);
  ASSERT_EQ(p6.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(p6[i].lng * 10, p5[i].lng);
    EXPECT_DOUBLE_EQ(p6[i].lat * 10, p5[i].lat);
  }
  EXPECT_EQ(p5.capacity(), 3u);
}

TEST(DecodePolyline, IncompleteValuesEndTheShape) {
  EXPECT_TRUE(decode_polyline("", 6).empty());
  // The last pair lacks its longitude.
  EXPECT_EQ(decode_polyline("_p~iF~ps|U_ulL", 5).size(), 1u);
  // The last pair's longitude is cut off mid-value.
  EXPECT_EQ(decode_polyline("_p~iF~ps|U_ulLnn", 5).size(), 1u);
  // Text ending inside the first value of a pair.
  EXPECT_EQ(decode_polyline("_p~iF~ps|U_u", 5).size(), 1u);
  EXPECT_TRUE(decode_polyline("?", 5).empty());
  EXPECT_EQ(decode_polyline("??", 5), (std::vector<LngLat>{{0, 0}}));
}

TEST(DecodePolyline, AnyBytesDecodeWithoutOverflow) {
  // A value of 30 chunks: chunks from the 64th bit on contribute nothing.
  std::string long_chunks(29, '~');
  long_chunks += '?';
  std::vector<LngLat> p = decode_polyline(long_chunks + long_chunks, 6);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(std::isfinite(p[0].lng));

  // The largest deltas, repeated, wrap the running sums around.
  std::string big(12, '~');
  big += '@';
  std::string many;
  for (int i = 0; i < 200; ++i) many += big;
  EXPECT_EQ(decode_polyline(many, 6).size(), 100u);

  // Control characters, bytes above 127 and NUL are decoded by the same
  // arithmetic: a byte of 94 or less ends a value.
  std::string odd = std::string("\x01\xff\x80\x20", 4) + std::string(1, '\0') + "^";
  EXPECT_EQ(decode_polyline(odd, 6).size(), 2u);
  EXPECT_EQ(decode_polyline("??", -400).size(), 1u);  // scale 0: no fault either
  EXPECT_EQ(decode_polyline("??", 400).size(), 1u);
}

// Points are read with fewer checks while a whole point surely fits in what
// is left of the text; the reading must be the same as the careful one for
// any bytes: values of every length (beyond 64 bits too), any byte, and a
// text ending anywhere.
TEST(DecodePolyline, ReadsAnyTextAsTheCarefulReadingDoes) {
  auto careful = [](std::string_view text) {
    std::vector<std::uint64_t> values;
    std::uint64_t bits = 0;
    unsigned shift = 0;
    for (char c : text) {
      const unsigned byte = static_cast<unsigned char>(c);
      if (shift < 64) bits |= static_cast<std::uint64_t>((byte + 1) & 31u) << shift;
      shift += 5;
      if (byte <= 94) {
        values.push_back(((bits >> 1) | (bits & (std::uint64_t{1} << 63))) ^ (0 - (bits & 1u)));
        bits = 0;
        shift = 0;
      }
    }
    std::vector<LngLat> points;
    std::uint64_t lat = 0, lng = 0;
    for (std::size_t k = 0; k + 1 < values.size(); k += 2) {
      lat += values[k];
      lng += values[k + 1];
      points.push_back({static_cast<double>(static_cast<std::int64_t>(lng)) / 1e6,
                        static_cast<double>(static_cast<std::int64_t>(lat)) / 1e6});
    }
    return points;
  };
  std::mt19937_64 rng(5);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int values = static_cast<int>(rng() % 40);
    for (int v = 0; v < values; ++v) {
      // Mostly short values, as real shapes have; now and then one of up to
      // 16 bytes, and now and then any byte at all.
      const std::size_t len = rng() % 8 == 0 ? 1 + rng() % 16 : 1 + rng() % 5;
      for (std::size_t b = 0; b + 1 < len; ++b)
        text += static_cast<char>(rng() % 4 == 0 ? 95 + rng() % 161 : 95 + rng() % 32);
      text += static_cast<char>(rng() % 4 == 0 ? rng() % 95 : 63 + rng() % 32);
    }
    if (rng() % 3 == 0 && !text.empty()) text.resize(rng() % text.size());
    const std::vector<LngLat> want = careful(text);
    const std::vector<LngLat> got = decode_polyline(text, 6);
    ASSERT_EQ(got.size(), want.size()) << round;
    for (std::size_t k = 0; k < got.size(); ++k) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got[k].lng),
                std::bit_cast<std::uint64_t>(want[k].lng));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got[k].lat),
                std::bit_cast<std::uint64_t>(want[k].lat));
    }
  }
}

// The classic example, and every shape of the real answers, encode to the
// very text they were decoded from: the encoder is the decoder's inverse.
TEST(EncodePolyline, GivesBackTheTextItWasDecodedFrom) {
  EXPECT_EQ(test::encode_polyline({{-120.2, 38.5}, {-120.95, 40.7}, {-126.453, 43.252}}, 5),
            "_p~iF~ps|U_ulLnnqC_mqNvxq`@");
  for (const char* name :
       {"berlin_one_leg.json", "berlin_three_legs_no_maneuvers.json",
        "jerusalem_walk_non_ascii.json", "new_york_long_miles.json", "tirana_miles.json"}) {
    json::Value answer = test::parse_json(test::fixture(name));
    const json::Value* trip = answer.find("trip");
    ASSERT_TRUE(trip && trip->find("legs")) << name;
    for (const json::Value& leg : *trip->find("legs")->array()) {
      const std::string& text = *leg.find("shape")->string();
      EXPECT_EQ(test::encode_polyline(decode_polyline(text, 6)), text) << name;
    }
  }
}

// Points off the grid of the precision come back rounded to the nearest grid
// point, across the equator, the prime meridian and the antimeridian.
TEST(EncodePolyline, RoundsToThePrecisionBothWays) {
  const std::vector<LngLat> points = {
      {0.0, 0.0},     {13.4000004, 52.4999996}, {-0.0000004, 0.0000006}, {179.9999996, -89.9999996},
      {-180.0, 90.0}, {-179.9999994, 0.0000015}};
  for (int precision : {5, 6}) {
    const double grid = std::pow(10.0, -precision);
    std::vector<LngLat> back = decode_polyline(test::encode_polyline(points, precision), precision);
    ASSERT_EQ(back.size(), points.size()) << precision;
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_NEAR(back[i].lng, points[i].lng, grid / 2 * 1.0001) << precision << " " << i;
      EXPECT_NEAR(back[i].lat, points[i].lat, grid / 2 * 1.0001) << precision << " " << i;
    }
  }
  EXPECT_EQ(test::encode_polyline({}), "");
}

}  // namespace
}  // namespace kelo
