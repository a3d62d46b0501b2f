/*
 * Feeds literal texts to the JSON reader and compares fault messages, decoded values and reprinted
 * output with fixed expectations. Fault cases go through one helper that reads the text three
 * ways, as a value tree, as a document and by skipping, so each row also tests that the three
 * agree. Value cases parse once and then look at kinds, numbers and strings. The last cases need
 * no parse and call the display-number writer directly.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/document.h"
#include "json/writer.h"

namespace kelo::json {
namespace {

// The fault text of reading `text` as a value tree, checked to be the same
// when the text is read onto a document's tape or only skipped; "ok" when
// it is read.
std::string fault(std::string_view text) {
  std::string err, doc_err;
  auto v = parse(text, &err);
  auto d = parse_document(text, &doc_err);
  Reader skip(text);
  // ignore_value stops after one value, so end() is needed to refuse `[1] x`. When the value
  // itself is faulty, && skips end(), and error_text() below still tells of that first fault.
  const bool skipped = skip.ignore_value() && skip.end();
  EXPECT_EQ(v.has_value(), d.has_value()) << text;
  EXPECT_EQ(v.has_value(), skipped) << text;
  if (v) return "ok";
  EXPECT_EQ(doc_err, err) << text;
  EXPECT_EQ(skip.error_text(), err) << text;
  return err;
}

TEST(ReaderFaults, DescribeTheFaultWithLineAndColumn) {
  struct Case {
    std::string text;
    const char* fault;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1.5e999", "number out of range at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12x4\"", "invalid escape at line 1 column 6"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"[\n1,\n x", "expected value at line 3 column 2"},
      {"{\n\"a\": [1,\n2", "EOF while parsing a list at line 3 column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(fault(c.text), c.fault) << c.text;
}

TEST(ReaderFaults, NestingIsLimited) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(fault(ok), "ok");
  // The fault lies on the 128th bracket itself, since 127 levels are still allowed, and not at the
  // end of the text.
  EXPECT_EQ(fault(std::string(128, '[')), "recursion limit exceeded at line 1 column 128");
  // Far deeper nesting is refused at the same depth, without exhausting the stack.
  EXPECT_EQ(fault(std::string(1000000, '[')), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 200; ++i) objects += "{\"a\":";
  // Each `{"a":` is five characters, so 127 accepted levels fill 635 columns and the refused brace
  // is at 636.
  EXPECT_EQ(fault(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(ReaderValues, KeepsIntegerKindsApart) {
  // The large integers sit on both sides of each limit: 2^64-1 still fits unsigned and -2^63 still
  // fits signed, while one step beyond either is read as a double instead of being refused.
  auto v = parse(
      "[0, 7, -7, -0, 1.0, 18446744073709551615, 18446744073709551616, "
      "-9223372036854775808, -9223372036854775809, 2.5e-3]");
  ASSERT_TRUE(v);
  const Array& a = *v->array();
  EXPECT_EQ(a[0].kind(), Kind::Uint);
  EXPECT_EQ(*a[1].uint_value(), 7u);
  EXPECT_EQ(*a[2].int_value(), -7);
  ASSERT_EQ(a[3].kind(), Kind::Double);  // -0 is a double
  // -0.0 equals 0.0 in a comparison, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(*a[3].double_value()));
  EXPECT_EQ(a[4].kind(), Kind::Double);
  EXPECT_EQ(*a[5].uint_value(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(*a[6].double_value(), 18446744073709551616.0);
  EXPECT_EQ(*a[7].int_value(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(*a[8].double_value(), -9223372036854775809.0);
  EXPECT_EQ(*a[9].double_value(), 0.0025);
  EXPECT_EQ(to_text(*v),
            "[0,7,-7,-0.0,1.0,18446744073709551615,1.8446744073709552e+19,"
            "-9223372036854775808,-9.223372036854776e+18,0.0025]");
}

TEST(ReaderValues, TinyNumbersUnderflowToZero) {
  // Too small is no fault, unlike 1e400, which is out of range. A zero mantissa stays zero
  // whatever its exponent, so 0.000e99999 is accepted too.
  auto v = parse("[1e-400, -1e-400, 5e-324, 0.000e99999]");
  ASSERT_TRUE(v);
  const Array& a = *v->array();
  EXPECT_EQ(*a[0].double_value(), 0.0);
  EXPECT_EQ(*a[1].double_value(), 0.0);
  EXPECT_EQ(*a[2].double_value(), 5e-324);
  EXPECT_EQ(*a[3].double_value(), 0.0);
}

TEST(ReaderValues, ObjectsAreSortedAndTheLastDuplicateWins) {
  auto v = parse(R"({"b":1,"a":2,"b":3,"_":4,"B":5})");
  ASSERT_TRUE(v);
  // Byte order puts `B` (0x42) before `_` (0x5F) and both before the small letters.
  EXPECT_EQ(to_text(*v), R"({"B":5,"_":4,"a":2,"b":3})");
  EXPECT_EQ(*v->find("b")->uint_value(), 3u);
  EXPECT_EQ(v->find("c"), nullptr);
}

TEST(ReaderValues, DecodesEscapes) {
  auto v = parse(R"(["\u00e9\ud83d\ude00\n\/\\\"", "\u0000"])");
  ASSERT_TRUE(v);
  EXPECT_EQ(*(*v->array())[0].string(), "\xc3\xa9\xf0\x9f\x98\x80\n/\\\"");
  // The decoded NUL counts as a character, so the string has length 1 and is not empty.
  EXPECT_EQ((*v->array())[1].string()->size(), 1u);
}

TEST(ReaderValues, TypedFaultsQuoteStringsTheWayFaultTextsDo) {
  EXPECT_EQ(debug_quote("a\"b\\c\nd\te\x01"), "\"a\\\"b\\\\c\\nd\\te\\u{1}\"");
  EXPECT_EQ(debug_quote("\xc3\xa9"), "\"\xc3\xa9\"");
}

TEST(DisplayDouble, WritesDigitsWithoutExponent) {
  auto show = [](double d) {
    std::string s;
    write_display_double(s, d);
    return s;
  };
  EXPECT_EQ(show(5000.0), "5000.0");
  EXPECT_EQ(show(3.0), "3.0");
  EXPECT_EQ(show(-0.0), "-0.0");
  EXPECT_EQ(show(0.5), "0.5");
  EXPECT_EQ(show(1e16), "10000000000000000.0");
  // The shortest digits that name 2^64 as a double are 18446744073709552; the rest is filled with
  // zeros, so the printed integer differs from the exact one.
  EXPECT_EQ(show(18446744073709551616.0), "18446744073709552000.0");
  EXPECT_EQ(show(1e-7), "0.0000001");
}

}  // namespace
}  // namespace kelo::json
