#include "geo.h"

#include <cmath>

#include "geo/geodesy.h"

namespace kelo::sim {

namespace {
constexpr double kMPerDegLat = kEarthDiameterM / 2.0 * kDegToRad;
}

LngLat move_point(LngLat p, double bearing_deg, double dist_m) {
  double b = bearing_deg * kDegToRad;
  double north = dist_m * std::cos(b);
  double east = dist_m * std::sin(b);
  double k = std::cos(p.lat * kDegToRad);
  if (std::fabs(k) < 1e-9) k = 1e-9;
  return {p.lng + east / (kMPerDegLat * k), p.lat + north / kMPerDegLat};
}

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

std::string encode_polyline6(const std::vector<LngLat>& points) {
  std::string out;
  std::int64_t plat = 0;
  std::int64_t plng = 0;
  auto put = [&out](std::int64_t delta) {
    // Zig-zag: the sign goes to the lowest bit. |delta| < 2^31 here, so the
    // shift cannot overflow.
    std::uint64_t u = delta < 0 ? ~(static_cast<std::uint64_t>(delta) << 1)
                                : static_cast<std::uint64_t>(delta) << 1;
    while (u >= 0x20) {
      out.push_back(static_cast<char>((0x20 | (u & 0x1f)) + 63));
      u >>= 5;
    }
    out.push_back(static_cast<char>(u + 63));
  };
  for (const LngLat& p : points) {
    // On the globe, so both fit easily in 64 bits.
    std::int64_t lat = std::llround(p.lat * 1e6);
    std::int64_t lng = std::llround(p.lng * 1e6);
    put(lat - plat);
    put(lng - plng);
    plat = lat;
    plng = lng;
  }
  return out;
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

double Random::normal() {
  double u1 = uniform();
  double u2 = uniform();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.141592653589793 * u2);
}

}  // namespace kelo::sim
