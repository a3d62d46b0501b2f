#include "tracking/voice.h"

#include <algorithm>
#include <cstddef>

namespace kelo {

std::string_view announcement_kind_name(AnnouncementKind k) {
  switch (k) {
    case AnnouncementKind::Alert:
      return "alert";
    case AnnouncementKind::Pre:
      return "pre";
    case AnnouncementKind::Post:
      return "post";
  }
  return "pre";
}

bool SpokenMemory::insert(std::uint64_t leg, std::uint64_t maneuver, AnnouncementKind kind) {
  const Key k{leg, maneuver, kind};
  // Room for a few dozen maneuvers' sentences at once.
  if (keys_.empty()) keys_.reserve(64);
  if (keys_.empty() || keys_.back() < k) {
    keys_.push_back(k);
    return true;
  }
  auto it = std::lower_bound(keys_.begin(), keys_.end(), k);
  if (it != keys_.end() && *it == k) return false;
  keys_.insert(it, k);
  return true;
}

DueAnnouncements announcements_due(SpokenMemory& spoken, const NavOptions& options,
                                   const Route& route, const Progress& progress, double speed) {
  DueAnnouncements out;
  if (progress.leg >= route.legs.size()) return out;
  const std::uint64_t leg = progress.leg;
  const std::vector<Maneuver>& m = route.legs[static_cast<std::size_t>(leg)].maneuvers;
  const std::uint64_t e = progress.maneuver;
  if (m.empty() || e >= m.size()) return out;
  const double d = progress.to_next_maneuver_m;
  const double a = progress.along_leg_m;

  // After a maneuver, when the next one is far off, say what the road ahead
  // is like. Not at the very start of a leg: nothing has been passed yet.
  const Maneuver& current = m[static_cast<std::size_t>(e)];
  if (d >= options.post_min_m && a > 0.0 && current.verbal_post &&
      spoken.insert(leg, e, AnnouncementKind::Post))
    out.push_back({*current.verbal_post, leg, e, AnnouncementKind::Post});

  const std::uint64_t n = e + 1;
  if (n >= m.size()) return out;
  const Maneuver& next = m[static_cast<std::size_t>(n)];

  // Lead distances grow with speed; a standing or unknown speed counts as
  // walking pace so the minimum distances decide. std::max keeps 1.0 for NaN.
  const double v = std::max(1.0, speed);
  // A NaN minimum leaves the time-based distance alone.
  const double pre_zone = std::max(options.pre_seconds * v, options.pre_min_m);
  if (d <= pre_zone) {
    // Once the vehicle is this close, a far-ahead alert would come too late.
    spoken.insert(leg, n, AnnouncementKind::Alert);
    if (next.verbal_pre && spoken.insert(leg, n, AnnouncementKind::Pre))
      out.push_back({*next.verbal_pre, leg, n, AnnouncementKind::Pre});
  } else if (options.alert_min_m <= d && d <= options.alert_seconds * v && next.verbal_alert &&
             spoken.insert(leg, n, AnnouncementKind::Alert)) {
    out.push_back({*next.verbal_alert, leg, n, AnnouncementKind::Alert});
  }
  return out;
}

}  // namespace kelo
