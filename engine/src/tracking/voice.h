// Which of the sentences the routing answer carries for each maneuver is due
// now: "alert" far ahead, "pre" just before, "post" after it. Each is spoken
// at most once per route.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/options.h"
#include "route/route.h"
#include "tracking/progress.h"

namespace kelo {

enum class AnnouncementKind : std::uint8_t { Alert, Pre, Post };

std::string_view announcement_kind_name(AnnouncementKind k);

struct Announcement {
  std::string text;
  std::uint64_t leg = 0;
  std::uint64_t maneuver = 0;
  AnnouncementKind kind = AnnouncementKind::Pre;
  friend bool operator==(const Announcement&, const Announcement&) = default;
};

// What has been spoken (or closed) on the current route.
class SpokenMemory {
 public:
  // Adds the key; true when it was not there before.
  bool insert(std::uint64_t leg, std::uint64_t maneuver, AnnouncementKind kind);
  void clear() { keys_.clear(); }

 private:
  struct Key {
    std::uint64_t leg;
    std::uint64_t maneuver;
    AnnouncementKind kind;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::uint64_t h = k.leg * 0x9E3779B97F4A7C15ull;
      h ^= k.maneuver + 0x7F4A7C15ull + (h << 6) + (h >> 2);
      return static_cast<std::size_t>(h * 3 + static_cast<std::uint64_t>(k.kind));
    }
  };
  std::unordered_set<Key, KeyHash> keys_;
};

// The announcements due for this progress, in speaking order (a "post" before
// a "pre" or "alert"). `speed` is in m/s (0 when unknown).
std::vector<Announcement> announcements_due(SpokenMemory& spoken, const NavOptions& options,
                                            const Route& route, const Progress& progress,
                                            double speed);

}  // namespace kelo
