#include "model/inputs.h"

#include <array>

namespace kelo {

std::vector<std::string> canonical_avoid(const std::vector<std::string>& words) {
  static constexpr std::array<std::string_view, 4> kKnown = {"tolls", "highways", "ferries",
                                                             "unpaved"};
  std::vector<std::string> out;
  for (std::string_view known : kKnown) {
    for (const std::string& w : words) {
      if (w == known) {
        out.emplace_back(known);
        break;
      }
    }
  }
  return out;
}

}  // namespace kelo
