// Service answers the fuzz targets feed to controllers: the real routing
// answers of the test fixtures (embedded at build time) and synthetic answers
// that carry what the fixtures lack (listed stops, sessions, speed limits,
// tunnels, alternatives, traffic snapshots), plus map-matching answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/inputs.h"

namespace kelo::fuzz {

struct Answer {
  std::string name;
  std::string text;
  std::vector<LngLat> points;  // every shape point of every leg, in order
  std::vector<LngLat> stops;   // the listed stops, or the end of every leg
};

// Every embedded routing answer; built once, read-only afterwards.
const std::vector<Answer>& route_answers();

// Map-matching answers around the synthetic routes' line; read-only.
const std::vector<std::string>& match_answers();

// A point `north_m` metres north and `east_m` metres east of `base`.
LngLat moved(LngLat base, double north_m, double east_m);

// The point where every synthetic route begins.
inline constexpr LngLat kOrigin{13.4, 52.5};

// Encodes points (longitude first) as a polyline with latitude first.
std::string encode_polyline(const std::vector<LngLat>& points, int precision = 6);

// The files of tests/data/fixtures, embedded by the build.
struct EmbeddedFile {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};
extern const EmbeddedFile kEmbeddedFixtures[];
extern const std::size_t kEmbeddedFixtureCount;

}  // namespace kelo::fuzz
