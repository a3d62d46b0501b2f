#include "tracking/probes.h"

#include <cmath>

#include "core/time_math.h"
#include "geo/geodesy.h"

namespace kelo {

void probe_position(ProbeTrack& track, LngLat position) {
  // A position that is not a number would make the distance driven NaN for
  // the rest of the drive, and with it every later sample unreleasable. Skip
  // it: the next real position still counts the whole way from the last one.
  if (!std::isfinite(position.lng) || !std::isfinite(position.lat)) return;
  if (track.last_position) track.travelled_m += haversine_m(*track.last_position, position);
  track.last_position = position;

  // A sample leaves the queue once the vehicle is 500 m beyond where it was
  // taken, so the last 500 m before a hand-over are never shared. Samples from
  // the first 500 m after a reset are dropped, so the start of a drive (often
  // someone's home) is never shared either.
  while (!track.held.empty() && track.travelled_m >= track.held.front().second + kProbePrivacyM) {
    if (track.held.front().second >= kProbePrivacyM)
      track.released.push_back(std::move(track.held.front().first));
    track.held.pop_front();
  }
}

void probe_sample(ProbeTrack& track, std::int64_t time_ms, std::optional<double> accuracy,
                  std::optional<double> speed, double course, LngLat at) {
  if (!accuracy || !(*accuracy <= kProbeMaxAccuracyM)) return;
  if (track.last_sample_ms &&
      !at_least(time_ms, *track.last_sample_ms, static_cast<std::uint64_t>(kProbeSpacingMs)))
    return;
  track.last_sample_ms = time_ms;
  track.held.emplace_back(ProbeSample{time_ms, at, speed, course}, track.travelled_m);
}

}  // namespace kelo
