// The journal's own JSON forms: fixes, the numbers of call lines, and the
// motion estimator's state that the header carries. The other inputs are
// written in the forms of wire/inputs.h, which read back with the exports'
// own decoders.
#pragma once

#include <cstdint>
#include <optional>

#include "json/value.h"
#include "json/writer.h"
#include "model/inputs.h"
#include "tracking/motion.h"

namespace kelo {

// A fix as {"accuracy","at","course","speed","time"}; absent values as null.
void write_fix(json::Writer& w, const Fix& f);
// Reads it back; nullopt without "at" or an integer "time". A coordinate that
// is null (written for a number that was not finite) reads as NaN.
std::optional<Fix> read_fix(const json::Value* v);

// Numbers of a journal line: nullopt when missing or of another kind.
std::optional<std::int64_t> journal_i64(const json::Value* v);
std::optional<std::uint64_t> journal_u64(const json::Value* v);
// Any number; NaN for a missing value or null (a number that was not finite).
double journal_number(const json::Value* v);

json::Object motion_to_json(const MotionState& m);
bool motion_from_json(const json::Value& v, MotionState& m);

}  // namespace kelo
