// Service answers the fuzz targets feed to controllers: the real routing
// answers of the test fixtures (embedded at build time) and synthetic answers
// that carry what the fixtures lack (listed stops, sessions, speed limits,
// tunnels, alternatives, traffic snapshots), plus map-matching answers.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "geo/lnglat.h"
#include "testing/embedded.h"
#include "testing/places.h"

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

// Synthetic routes begin at kOrigin; points are laid out from there in metres.
using test::kOrigin;
using test::moved;

// The files of tests/data/fixtures, embedded by the build.
extern const std::span<const test::EmbeddedFile> kEmbeddedFixtures;

}  // namespace kelo::fuzz
