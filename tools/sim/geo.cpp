/*
 * Projects points near an origin onto a flat plane, checks coordinates, and turns a seed into
 * repeatable uniform and normal numbers, each draw advancing the state.
 */
#include "geo.h"

#include <cmath>

#include "geo/geodesy.h"

namespace kelo::sim {

namespace {
constexpr double kMPerDegLat = kEarthDiameterM / 2.0 * kDegToRad;
}

// The cosine shortens a degree of longitude: at latitude 60 to half its equator length.
Plane::Plane(LngLat origin)
    : origin_(origin),
      m_per_deg_lng_(kMPerDegLat * std::cos(origin.lat * kDegToRad)),
      m_per_deg_lat_(kMPerDegLat) {}

Flat Plane::to_flat(LngLat p) const {
  return {(p.lng - origin_.lng) * m_per_deg_lng_, (p.lat - origin_.lat) * m_per_deg_lat_};
}

bool on_globe(LngLat p) {
  return std::isfinite(p.lng) && std::isfinite(p.lat) && std::fabs(p.lat) <= 90.0 &&
         std::fabs(p.lng) <= 360.0;
}

std::uint64_t Random::next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

double Random::uniform() {
  // 53 random bits, shifted away from 0 so that log() below is finite.
  return (static_cast<double>(next() >> 11) + 0.5) / 9007199254740992.0;
}

// Each value uses up two uniform draws, so the order of calls matters.
double Random::normal() {
  double u1 = uniform();
  double u2 = uniform();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.141592653589793 * u2);
}

}  // namespace kelo::sim
