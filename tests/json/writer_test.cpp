/*
 * Pins the exact text the JSON writing functions produce and, beside it, how doubles round to
 * integers. Scalar tests append into a fresh string and compare it whole, while the streaming
 * tests let a Writer fill a Buffer and read its view once the outermost container is closed. Some
 * tests go through the parser as well, to show that a written double reads back equal and that
 * parsed objects come out with sorted keys.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/round.h"
#include "json/reader.h"

namespace kelo::json {
namespace {

std::string dbl(double d) {
  std::string s;
  write_double(s, d);
  return s;
}

// The plain range includes 1e-5 and excludes 1e16. 9999999999999998.0 is the largest double below
// 1e16, since doubles there are 2 apart, so it must still be plain.
TEST(WriteDouble, UsesPlainNotationBetweenOneHundredThousandthAndTenQuadrillion) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {3.0, "3.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {123456.789, "123456.789"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {111194.9266445587, "111194.9266445587"},
      {52.517, "52.517"},
  };
  for (const Case& c : cases) EXPECT_EQ(dbl(c.in), c.out) << c.in;
}

// Whole parts of four to nine digits are copied as one block of eight bytes
// from where their digits start: a copy from the wrong place shows in the
// text, and the sanitizer builds show one that reads past the digits.
TEST(WriteDouble, WritesWholePartsOfFourToNineDigits) {
  // The first and last cases sit at the edges: 1000.0 has four whole digits, 999999999.0 has nine,
  // and 1000000000.5 has ten, just past the block copy.
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {1000.0, "1000.0"},           {1234.5, "1234.5"},
      {-98765.25, "-98765.25"},     {10000000.125, "10000000.125"},
      {99999999.5, "99999999.5"},   {123456789.123456, "123456789.123456"},
      {999999999.0, "999999999.0"}, {1000000000.5, "1000000000.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(dbl(c.in), c.out) << c.in;
}

TEST(WriteDouble, NonFiniteIsNull) {
  EXPECT_EQ(dbl(std::nan("")), "null");
  EXPECT_EQ(dbl(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(dbl(-std::numeric_limits<double>::infinity()), "null");
}

TEST(WriteDouble, ReadsBackToTheSameDouble) {
  // These include the smallest normal and the smallest subnormal double. 1e15 + 0.3 is stored as
  // 1e15 + 0.25, because doubles there are 0.125 apart.
  double values[] = {
      0.1 + 0.2,  1.0 / 3.0, 2.2250738585072014e-308, 4.9406564584124654e-324, 13.388860, 52.517037,
      1e15 + 0.3, 123e-20};
  for (double d : values) {
    auto v = parse(dbl(d));
    // Both optionals are asserted, not expected, since the next line dereferences them.
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->double_value());
    EXPECT_EQ(*v->double_value(), d);
  }
}

TEST(RoundToInt, HalvesAwayFromZeroAndSaturates) {
  EXPECT_EQ(round_to_int(2.5), 3);
  EXPECT_EQ(round_to_int(-2.5), -3);
  EXPECT_EQ(round_to_int(-0.5), -1);
  EXPECT_EQ(round_to_int(2.4999999999999996), 2);
  // The largest double below 0.5. Rounding by adding 0.5 and taking the floor would fail here,
  // because the sum itself rounds up to 1.0.
  EXPECT_EQ(round_to_int(0.49999999999999994), 0);
  EXPECT_EQ(round_to_int(359.6), 360);
  EXPECT_EQ(round_to_int(std::nan("")), 0);
  EXPECT_EQ(round_to_int(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(round_to_int(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(round_to_int(std::numeric_limits<double>::infinity()),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(round_to_int(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
  // The literal is not representable and becomes 2^63, one above the largest int64, so this checks
  // saturation; -2^63 above is exact and fits.
  EXPECT_EQ(round_to_int(9223372036854775807.0), std::numeric_limits<std::int64_t>::max());
}

TEST(WriteString, EscapesQuotesBackslashesAndControlCharacters) {
  std::string s;
  // The length counts bytes, the two of é included. Byte 0x7f and the UTF-8 bytes pass through
  // unescaped.
  write_string(s, std::string("a\"b\\c\n\t\r\b\f\x01\x1f/\x7f\xc3\xa9", 16));
  EXPECT_EQ(s, "\"a\\\"b\\\\c\\n\\t\\r\\b\\f\\u0001\\u001f/\x7f\xc3\xa9\"");
  s.clear();
  // The explicit length keeps the NUL; a view made from the bare literal would be empty.
  write_string(s, std::string_view("\0", 1));
  EXPECT_EQ(s, "\"\\u0000\"");
}

TEST(WriteValue, IsCompactWithSortedKeysAndNumberKindsKept) {
  // 18446744073709551615 is 2^64 - 1, too large for int64 and not exact as a double, so it must
  // stay unsigned to keep its digits.
  auto v =
      parse(R"({ "b" : [1, -2, 3.0, 18446744073709551615], "a" : {"y":null,"x":true}, "_":"" })");
  ASSERT_TRUE(v);
  EXPECT_EQ(to_text(*v), R"({"_":"","a":{"x":true,"y":null},"b":[1,-2,3.0,18446744073709551615]})");
}

TEST(Writer, StreamsObjectsAndArrays) {
  Buffer out;
  Writer w(out);
  w.begin_object().key("a").begin_array().int64(-1).uint64(2).number(0.5).null().end_array();
  w.key("b").boolean(false).key("c").string("x").end_object();
  EXPECT_EQ(out.view(), R"({"a":[-1,2,0.5,null],"b":false,"c":"x"})");
}

// Any text is a key, also one that looks like nothing or like an array (the
// test builds check the key order on every object written).
TEST(Writer, AnyTextIsAKey) {
  Buffer out;
  Writer w(out);
  // Keys are given in ascending byte order: empty, NUL, "[" (0x5B), then "a" (0x61).
  w.begin_object().key(std::string_view()).int64(1).key(std::string_view("\0", 1)).int64(2);
  w.key(std::string_view("[")).begin_array().end_array().key("a").int64(3).end_object();
  EXPECT_EQ(out.view(), R"({"":1,"\u0000":2,"[":[],"a":3})");
  auto v = parse(R"({"da":3,"[":3,"is":{"[":[]}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(to_text(*v), R"({"[":3,"da":3,"is":{"[":[]}})");
}

// A point is written in one piece; it reads as the array of its two numbers,
// zeros, signs and non-finite values included.
TEST(Writer, NumberPairIsAnArrayOfTwoNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[][2] = {{13.404954, 52.520008}, {-0.0, 0.0},         {nan, 1.0}, {2.0, -inf},
                             {1e-7, 1e300},          {-179.999999, -89.5}};
  for (const auto& c : cases) {
    Buffer pair, separate;
    Writer a(pair), b(separate);
    // Each pair is also written swapped, so both values are tried in both places: {2.0, -inf}
    // gives [[2.0,null],[null,2.0]].
    a.begin_array().number_pair(c[0], c[1]).number_pair(c[1], c[0]).end_array();
    b.begin_array().begin_array().number(c[0]).number(c[1]).end_array();
    b.begin_array().number(c[1]).number(c[0]).end_array().end_array();
    EXPECT_EQ(pair.view(), separate.view());
  }
}

}  // namespace
}  // namespace kelo::json
