// Sparse speed samples for a traffic service, with privacy margins: nothing
// from the first 500 m driven after a reset, and nothing from the last 500 m
// before the samples are handed over.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "model/inputs.h"

namespace kelo {

struct ProbeSample {
  std::int64_t time = 0;         // fix time, ms
  LngLat at;                     // the snapped point
  std::optional<double> speed;   // m/s
  std::optional<double> course;  // degrees
  friend bool operator==(const ProbeSample&, const ProbeSample&) = default;
};

struct ProbeTrack {
  std::optional<LngLat> last_position;  // last fix position given to probe_position
  std::optional<std::int64_t> last_sample_ms;
  double travelled_m = 0.0;  // driven since the last reset, fix to fix
  // Samples not yet released, with travelled_m when each was taken.
  std::deque<std::pair<ProbeSample, double>> held;
  std::vector<ProbeSample> released;     // waiting for the hand-over
  std::optional<std::int64_t> flush_ms;  // time of the last periodic hand-over

  // Forgets everything: the first 500 m after this are withheld again. The
  // lists are emptied in place: without sharing, every fix resets the track,
  // and a fresh queue would cost allocations each time.
  void reset() {
    last_position.reset();
    last_sample_ms.reset();
    travelled_m = 0.0;
    held.clear();
    released.clear();
    flush_ms.reset();
  }
};

inline constexpr std::int64_t kProbeSpacingMs = 5000;
inline constexpr double kProbeMaxAccuracyM = 30.0;
inline constexpr double kProbePrivacyM = 500.0;

// Adds the distance to the new fix position and releases held samples that
// lie 500 m behind.
void probe_position(ProbeTrack& track, LngLat position);

// Takes a sample at the snapped point `at` when the fix is accurate enough
// and the last sample is at least 5000 ms old.
void probe_sample(ProbeTrack& track, std::int64_t time_ms, std::optional<double> accuracy,
                  std::optional<double> speed, double course, LngLat at);

}  // namespace kelo
