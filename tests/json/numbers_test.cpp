// Doubles are written in their shortest round-trip digits and read correctly
// rounded by conversions of the engine's own (floating-point to_chars and
// from_chars are missing from the standard libraries of some toolchains hosts
// build with). The text must be exactly what the standard library's
// conversions gave, which serve as the reference here wherever the library
// has them: the digits of many kinds of doubles, and the values of many kinds
// of number texts, including those out of range.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/walk.h"
#include "json/writer.h"

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define KELO_FLOAT_CHARCONV 1
#endif

namespace kelo::json {
namespace {

std::string written(double d) {
  std::string s;
  write_double(s, d);
  return s;
}

// Doubles of every kind the engine writes or reads: any bit pattern,
// integers, decimals with few digits (coordinates, distances, times),
// subnormals, and the extremes with their neighbours.
std::vector<double> sample_doubles() {
  std::mt19937_64 rng(20240611);
  std::vector<double> out;
  auto add = [&](double d) {
    if (std::isfinite(d) && d != 0.0) out.push_back(d);
  };
  for (int i = 0; i < (1 << 18); ++i) add(std::bit_cast<double>(rng()));
  for (int i = 0; i < 100000; ++i) {
    add(static_cast<double>(static_cast<std::int64_t>(rng()) >> (rng() % 64)));
    const double pow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    add(static_cast<double>(static_cast<std::int64_t>(rng() % 400000000) - 200000000) /
        pow10[rng() % 10]);
    add(std::bit_cast<double>(rng() & 0x800FFFFFFFFFFFFFu));  // subnormal
  }
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    add(p);
    add(std::nextafter(p, 0.0));
    add(std::nextafter(p, 2 * p));
  }
  for (int e = -323; e <= 308; ++e) {
    const double p = std::pow(10.0, e);
    add(p);
    add(std::nextafter(p, 0.0));
    add(std::nextafter(p, 2 * p));
  }
  add(std::numeric_limits<double>::max());
  add(std::numeric_limits<double>::min());
  add(std::numeric_limits<double>::denorm_min());
  const std::size_t n = out.size();
  for (std::size_t i = 0; i < n; ++i) add(-out[i]);
  return out;
}

// The digits of every significand come from blocks of eight: each of the
// 10^8 blocks must come out exact.
TEST(NumberText, EveryBlockOfEightDigitsIsExact) {
  char got[8];
  char want[9];
  for (std::uint32_t n = 0; n < 100000000; ++n) {
    detail::eight_digits(got, n);
    // The reference, built digit by digit only when the cheap check fails.
    std::uint32_t back = 0;
    for (char c : got) back = back * 10 + static_cast<std::uint32_t>(c - '0');
    bool digits = true;
    for (char c : got) digits = digits && c >= '0' && c <= '9';
    if (!digits || back != n) {
      std::snprintf(want, sizeof want, "%08u", n);
      FAIL() << n << " written as " << std::string(got, 8) << ", not " << want;
    }
  }
}

// A number of six decimals or fewer (a coordinate, a distance in
// millimetres) is written from its millionths: every one of the 10^6
// fractions after a whole part must come out as its own decimal.
TEST(NumberText, EveryFractionOfSixDecimalsIsExact) {
  char want[32];
  for (std::uint32_t frac = 0; frac < 1000000; ++frac) {
    const double d = static_cast<double>(13000000 + frac) / 1e6;
    int n = std::snprintf(want, sizeof want, "13.%06u", frac);
    while (n > 4 && want[n - 1] == '0') --n;
    const std::string got = written(d);
    if (got != std::string_view(want, static_cast<std::size_t>(n)))
      FAIL() << frac << " written as " << got << ", not " << std::string_view(want, n);
  }
}

TEST(NumberText, WrittenDoublesReadBackToThemselves) {
  for (double d : sample_doubles()) {
    const std::string text = written(d);
    std::optional<Value> v = parse(text);
    ASSERT_TRUE(v && v->double_value()) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*v->double_value()), std::bit_cast<std::uint64_t>(d))
        << text;
  }
}

#ifdef KELO_FLOAT_CHARCONV

// The writer as it was, on std::to_chars: the shortest scientific digits,
// then the notation rules of write_double.
std::string reference_written(double d) {
  if (!std::isfinite(d)) return "null";
  if (d == 0.0) return std::signbit(d) ? "-0.0" : "0.0";
  char tmp[64];
  auto res = std::to_chars(tmp, tmp + sizeof tmp, std::fabs(d), std::chars_format::scientific);
  std::string digits;
  const char* p = tmp;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') digits.push_back(*p);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exp = std::stoi(std::string(p + 1, static_cast<const char*>(res.ptr)));
  const int len = static_cast<int>(digits.size());
  std::string out = d < 0 ? "-" : "";
  const double a = std::fabs(d);
  if (a >= 1e-5 && a < 1e16) {
    if (exp >= 0) {
      if (len <= exp + 1) {
        out += digits + std::string(static_cast<std::size_t>(exp + 1 - len), '0') + ".0";
      } else {
        out += digits.substr(0, static_cast<std::size_t>(exp + 1)) + "." +
               digits.substr(static_cast<std::size_t>(exp + 1));
      }
    } else {
      out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (len > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += exp < 0 ? "e-" : "e+";
  out += std::to_string(exp < 0 ? -exp : exp);
  return out;
}

TEST(NumberText, ShortestDigitsAreThoseOfTheStandardLibrary) {
  int differ = 0;
  for (double d : sample_doubles()) {
    const std::string ours = written(d), theirs = reference_written(d);
    if (ours != theirs && ++differ <= 10) ADD_FAILURE() << theirs << " written as " << ours;
  }
  EXPECT_EQ(differ, 0);
}

// Quotients of an integer by a power of ten up to a million, as polylines
// decode coordinates and as services send distances and times, are written
// without the general digit search when the double is exactly the quotient.
// Every magnitude the short path takes (10^-5 to 10^9), its edges, and the
// neighbouring doubles of each quotient, which are no such quotients and must
// take the general path, are written as the standard library writes them.
TEST(NumberText, DecimalQuotientsHaveTheStandardLibrarysDigits) {
  std::mt19937_64 rng(4711);
  const double pow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
  std::vector<double> values = {
      1e-5, 1e9, std::nextafter(1e9, 0.0), 999999999.999999, 0.000011, 180.0, -180.0, 90.000001,
      1e-6, 5e-6};
  for (int i = 0; i < 400000; ++i) {
    // Any number of digits up to 15, any sign, any power of ten.
    const std::uint64_t k = rng() % 1000000000000000u >> (rng() % 50);
    const double q = static_cast<double>(k) / pow10[rng() % 7];
    const double v = rng() % 2 ? -q : q;
    values.push_back(v);
    values.push_back(std::nextafter(v, 0.0));
    values.push_back(std::nextafter(v, 2 * v));
  }
  int differ = 0;
  for (double d : values) {
    if (!std::isfinite(d) || d == 0.0) continue;
    const std::string ours = written(d), theirs = reference_written(d);
    if (ours != theirs && ++differ <= 10) ADD_FAILURE() << theirs << " written as " << ours;
  }
  EXPECT_EQ(differ, 0);
}

// A number text as it was read before: std::from_chars, and for a result out
// of range an error when the magnitude is at least 1 (an overflow), zero
// otherwise (an underflow). nullopt stands for the error.
std::optional<double> reference_read(const std::string& text) {
  const bool negative = text[0] == '-';
  const char* first = text.data() + (negative ? 1 : 0);
  const char* last = text.data() + text.size();
  double v = 0;
  auto r = std::from_chars(first, last, v);
  if (r.ec == std::errc::result_out_of_range) {
    // The decimal exponent of the first significant digit.
    long long int_digits = 0, frac_zeros = 0, e = 0;
    bool nonzero = false, fraction = false;
    const char* p = first;
    for (; p < last && *p != 'e' && *p != 'E'; ++p) {
      if (*p == '.') {
        fraction = true;
      } else if (!fraction) {
        if (nonzero || *p != '0') {
          nonzero = true;
          ++int_digits;
        }
      } else if (!nonzero) {
        if (*p == '0')
          ++frac_zeros;
        else
          nonzero = true;
      }
    }
    if (p < last) e = std::stoll(std::string(p + 1, last));
    const long long lead = int_digits > 0 ? int_digits - 1 : -(frac_zeros + 1);
    if (nonzero && lead + e >= 0) return std::nullopt;
    v = 0.0;
  } else if (r.ec != std::errc() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

// Number texts of every kind: the shortest and longer digits of doubles,
// random digit strings with a point and an exponent anywhere, long strings
// near the halfway points between doubles, and the edges of the range.
std::vector<std::string> sample_number_texts() {
  std::mt19937_64 rng(1789);
  std::vector<std::string> out;
  auto digits = [&](std::size_t n) {
    std::string s;
    for (std::size_t k = 0; k < n; ++k) s.push_back(static_cast<char>('0' + rng() % 10));
    if (s.size() > 1 && s[0] == '0') s[0] = static_cast<char>('1' + rng() % 9);
    return s;
  };
  for (double d : sample_doubles()) {
    if (rng() % 32 != 0) continue;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 16);
    out.emplace_back(buf, r.ptr);
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 19);
    // Halfway and nearly halfway: the 20th digit set to 5, then more digits.
    std::string half(buf, r.ptr);
    const std::size_t e = half.find('e');
    out.push_back(half.substr(0, e) + "5" + half.substr(e));
    out.push_back(half.substr(0, e) + "5000000000000000000000001" + half.substr(e));
    out.push_back(half.substr(0, e) + "4999999999999999999999999" + half.substr(e));
  }
  for (int i = 0; i < 100000; ++i) {
    std::string s = digits(1 + rng() % 40);
    if (rng() % 2) s.insert(1 + rng() % s.size(), 1, '.');
    if (s.back() == '.') s += "0";
    const bool exponent = rng() % 3 != 0;
    // Without a point or an exponent the text would be an integer.
    if (!exponent && s.find('.') == std::string::npos) s += ".0";
    if (exponent) {
      s += rng() % 2 ? "e" : "E";
      const int sign = static_cast<int>(rng() % 3);
      if (sign == 1) s += "-";
      if (sign == 2) s += "+";
      s += std::to_string(rng() % 420);
    }
    if (rng() % 2) s.insert(0, 1, '-');
    out.push_back(s);
  }
  for (int i = 0; i < 2000; ++i)
    out.push_back(digits(1 + rng() % 800) + "e-" + std::to_string(rng() % 1100));
  const char* edges[] = {"2.4703282292062327e-324",
                         "2.4703282292062328e-324",
                         "2.4703282292062327208e-324",
                         "4.9406564584124654e-324",
                         "1e-324",
                         "3e-324",
                         "1e-400",
                         "0.0e-99999",
                         "0e999999",
                         "-1e-400",
                         "2.2250738585072011e-308",
                         "2.2250738585072014e-308",
                         "1.7976931348623157e308",
                         "1.7976931348623158e308",
                         "1.7976931348623158079e308",
                         "1.797693134862315807937e308",
                         "1.7976931348623159e308",
                         "1e309",
                         "-1e309",
                         "0.000000000000000000000000000001e339",
                         "1000000000000000000000000000000e-339",
                         "123456789012345678901234567890",
                         "18446744073709551616",
                         "9007199254740993.0",
                         "9007199254740993.0000000000000000001",
                         "1e23",
                         "8.98846567431158e307"};
  for (const char* e : edges) out.emplace_back(e);
  return out;
}

TEST(NumberText, ReadingGivesWhatTheStandardLibraryGave) {
  int differ = 0;
  for (const std::string& text : sample_number_texts()) {
    std::string error;
    std::optional<Value> v = parse(text, &error);
    const std::optional<double> expected = reference_read(text);
    bool same;
    if (!expected) {
      same = !v && error == "number out of range at line 1 column " + std::to_string(text.size());
    } else {
      same = v && v->double_value() &&
             std::bit_cast<std::uint64_t>(*v->double_value()) ==
                 std::bit_cast<std::uint64_t>(*expected);
    }
    if (!same && ++differ <= 10) {
      ADD_FAILURE() << text << ": read as " << (v ? to_text(*v) : error) << ", expected "
                    << (expected ? written(*expected) : "out of range");
    }
  }
  EXPECT_EQ(differ, 0);
}

#endif

}  // namespace
}  // namespace kelo::json
