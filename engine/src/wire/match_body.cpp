#include "wire/match_body.h"

namespace kelo {

namespace {

// One fix of the trace; what the fix does not carry is left out, not null.
json::Object point(const Fix& f) {
  json::Object p;
  json::set(p, "lat", f.lat);
  json::set(p, "lng", f.lng);
  json::set(p, "time_ms", f.time);
  if (f.speed) json::set(p, "speed", *f.speed);
  if (f.course) json::set(p, "course", *f.course);
  if (f.accuracy) json::set(p, "accuracy", *f.accuracy);
  return p;
}

}  // namespace

json::Value build_match_body(const std::deque<Fix>& trace, const FreeDriveParams& params,
                             const std::optional<std::string>& session) {
  json::Object body;
  json::Array points;
  points.reserve(trace.size());
  for (const Fix& f : trace) points.emplace_back(point(f));
  json::set(body, "points", std::move(points));
  json::set(body, "costing", params.costing);
  json::set(body, "language", params.language);
  json::set(body, "units", params.units);
  // The caller's keys replace ours, even the trace; the session replaces theirs.
  for (const json::Member& m : params.extra) json::set(body, m.key, m.value);
  if (session) json::set(body, "session", *session);
  return body;
}

}  // namespace kelo
