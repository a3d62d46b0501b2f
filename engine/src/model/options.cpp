#include "model/options.h"

namespace kelo {

std::string_view power_mode_name(PowerMode m) {
  return m == PowerMode::Saving ? "saving" : "full";
}

}  // namespace kelo
