// Drives in and out of the files other map tools use: positions recorded on
// a phone (a GPX track, GeoJSON points or lines with times) read as fixes,
// and a drive written as a GPX track of its fixes or as GeoJSON with
// everything that happened on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "drive.h"

namespace kelo::sim {

// The fixes of a GPX or GeoJSON text (told apart by their first character),
// in time order; points at the same time as the one before are dropped, and
// GeoJSON features without times passed over. Fails with a short text naming
// what is missing.
Result<std::vector<RecordedFix>> read_fixes(const std::string& text);

// The fixes sent to the engine as a GPX track: time, course, speed and
// accuracy as the engine received them, so that read_fixes gives them back
// exactly.
std::string write_gpx(const Recording& rec, const std::string& name);

// The drive as a GeoJSON feature collection: each route the engine
// followed, the fixes, the snapped and estimated positions, announcements,
// reroutes, arrivals, stops and the stretches without fixes. Every feature
// has a "kind"; the fixes read back with read_fixes.
std::string write_geojson(const Recording& rec, const std::string& name);

// "2023-11-14T22:13:20.000Z" for milliseconds since 1970, and back (any
// offset, fractions of a second, or none).
std::string iso_time(std::int64_t ms);
bool parse_iso_time(std::string_view text, std::int64_t& ms);

}  // namespace kelo::sim
