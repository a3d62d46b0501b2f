#include "kelo_numbers.h"

// fast_float (the engine's own number reader, header only) where its header is
// found; else the C library's strtod in the C locale.
#if __has_include(<fast_float/fast_float.h>)
#include <fast_float/fast_float.h>

double kelo_swift_read_double(const char* s, const char* limit, const char** end) {
  double value = 0.0;
  const fast_float::from_chars_result r = fast_float::from_chars(s, limit, value);
  // Out of range is still a number: JSON text the engine wrote never is, but
  // the value fast_float gives (infinity or zero) is the rounded one.
  *end = r.ec == std::errc() || r.ec == std::errc::result_out_of_range ? r.ptr : s;
  return value;
}
#else
#include <clocale>
#include <cstdlib>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

double kelo_swift_read_double(const char* s, const char* limit, const char** end) {
  (void)limit;  // the text ends with a NUL
  char* stop = nullptr;
#if defined(__APPLE__)
  const double value = strtod_l(s, &stop, nullptr);  // NULL: the C locale
#elif defined(__GLIBC__)
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
  const double value = c_locale ? strtod_l(s, &stop, c_locale) : std::strtod(s, &stop);
#else
  const double value = std::strtod(s, &stop);
#endif
  *end = stop;
  return value;
}
#endif
