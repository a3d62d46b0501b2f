// Which of the sentences the routing answer carries for each maneuver is due
// now: "alert" far ahead, "pre" just before, "post" after it. Each is spoken
// at most once per route.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/options.h"
#include "route/route.h"
#include "tracking/progress.h"

namespace kelo {

enum class AnnouncementKind : std::uint8_t { Alert, Pre, Post };

std::string_view announcement_kind_name(AnnouncementKind k);

struct Announcement {
  // The maneuver's sentence in the route it was found in: valid while that
  // route lives (an event that carries it keeps the route).
  std::string_view text;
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
    auto operator<=>(const Key&) const = default;
  };
  // In order. Announcements come along the route, so a new key nearly always
  // goes at the end; one block of memory holds them all, where a hash set
  // would allocate for every sentence spoken.
  std::vector<Key> keys_;
};

// The announcements due at one moment: at most two (a "post", then a "pre"
// or an "alert"), held in place so that finding them allocates nothing.
class DueAnnouncements {
 public:
  void push_back(const Announcement& a) { items_[count_++] = a; }
  const Announcement* begin() const { return items_.data(); }
  const Announcement* end() const { return items_.data() + count_; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  std::array<Announcement, 2> items_{};
  std::size_t count_ = 0;
};

// The announcements due for this progress, in speaking order (a "post" before
// a "pre" or "alert"). `speed` is in m/s (0 when unknown).
DueAnnouncements announcements_due(SpokenMemory& spoken, const NavOptions& options,
                                   const Route& route, const Progress& progress, double speed);

}  // namespace kelo
