// The picture of a simulated drive: an overview map of the whole drive and
// close-ups of the places where something happened (a tunnel, a detour),
// with a legend and scale bars.
#pragma once

#include <string>

#include "drive.h"

namespace kelo::sim {

std::string draw_svg(const Recording& rec, const std::string& title, const std::string& subtitle);

}  // namespace kelo::sim
