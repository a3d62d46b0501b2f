// The elementary functions the engine measures with, computed by our own code
// so that every platform gets the same bits: the C libraries of Linux,
// Android, iOS and WebAssembly round sin, cos, atan2 and hypot differently in
// the last place, and a bearing or a distance between two close points
// magnifies that into digits the host sees. Each function is accurate to
// within one unit in the last place (as a good C library is) and uses only
// IEEE-754 double arithmetic, which is the same everywhere once the compiler
// is told not to fuse multiplications and additions (-ffp-contract=off).
#pragma once

namespace kelo::dmath {

double sin(double x);
double cos(double x);
double asin(double x);
double atan2(double y, double x);
double hypot(double x, double y);

}  // namespace kelo::dmath
