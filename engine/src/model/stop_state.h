// What the engine knows about each stop of a run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelo {

enum class StopState : std::uint8_t { Pending, Approaching, Awaiting, Done, Skipped };

std::string_view stop_state_name(StopState s);

struct StopEntry {
  bool left = false;  // the vehicle drove away from an awaited stop
  StopState state = StopState::Pending;
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Keyed by stop id; a stop without an entry is pending with its left flag clear.
using StopStates = std::unordered_map<std::string, StopEntry, StringHash, std::equal_to<>>;

inline StopState state_of(const StopStates& states, std::string_view id) {
  auto it = states.find(id);
  return it == states.end() ? StopState::Pending : it->second.state;
}

}  // namespace kelo
