// The parsed document: its views, and that it reads every text exactly as
// json::parse does (the same values, the same faults in the same words) for
// the routing answers, a long generated tour, and random and mutated texts.
#include "json/document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/utf8.h"
#include "json/writer.h"
#include "support.h"
#include "trips.h"

namespace kelo::json {
namespace {

// Parses `text` both ways and checks that they agree; returns the document's
// fault text, or "ok".
std::string both_ways(const std::string& text) {
  std::string value_error, doc_error;
  std::optional<Value> v = parse(text, &value_error);
  std::optional<Document> d = parse_document(text, &doc_error);
  // These checks are non-fatal because gtest's fatal ones need a function that returns void; a
  // disagreement is recorded and the caller's loop goes on to its next text.
  EXPECT_EQ(v.has_value(), d.has_value()) << text;
  // When only one reader refuses the text, the check above has already failed, so the "ok"
  // returned for a text that only the document accepts cannot hide the difference.
  if (!v || !d) {
    EXPECT_EQ(doc_error, value_error) << text;
    return d ? "ok" : doc_error;
  }
  // Converting the whole tree to a Value lets one comparison cover each nested node, and walks the
  // document from the root to its leaves.
  const Value copy = d->root().to_value();
  EXPECT_TRUE(copy == *v) << text;
  // The written form tells -0.0 from 0 and the three kinds of numbers apart.
  EXPECT_EQ(to_text(copy), to_text(*v)) << text;
  return "ok";
}

TEST(Document, ViewsKeepTheKindsOfNumbersApart) {
  // The integers sit on both sides of each limit: 18446744073709551615 is 2^64 - 1 and still fits
  // 64 unsigned bits, one more becomes a double; -9223372036854775808 is -2^63 and fits 64 signed
  // bits, one less becomes a double. -0 is a double too, as an integer would lose its sign.
  const std::string text =
      R"([0, 7, -7, -0, 1.0, 18446744073709551615, 18446744073709551616,
          -9223372036854775808, -9223372036854775809, 2.5e-3, true, false, null])";
  std::optional<Document> d = parse_document(text);
  ASSERT_TRUE(d);
  std::vector<Node> a;
  for (Node n : d->root().elements()) a.push_back(n);
  // Fatal, because the lines below index up to a[12].
  ASSERT_EQ(a.size(), 13u);
  EXPECT_EQ(d->root().size(), 13u);
  EXPECT_EQ(a[0].uint_value(), 0u);
  EXPECT_EQ(a[1].uint_value(), 7u);
  // A non-negative integer answers only as unsigned, even where it would fit the signed type, so
  // code that wants either has to ask for both or use number().
  EXPECT_FALSE(a[1].int_value());
  EXPECT_EQ(a[2].int_value(), -7);
  ASSERT_EQ(a[3].kind(), Kind::Double);
  // The sign bit is checked because -0.0 == 0.0 holds, so a plain comparison would pass with the
  // sign lost.
  EXPECT_TRUE(std::signbit(*a[3].double_value()));
  EXPECT_EQ(a[4].kind(), Kind::Double);
  EXPECT_EQ(a[5].uint_value(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(a[6].double_value(), 18446744073709551616.0);
  EXPECT_EQ(a[7].int_value(), std::numeric_limits<std::int64_t>::min());
  // The literal rounds to -2^63, the same magnitude as a[7]; what sets the two apart is which
  // accessor answers, not the value.
  EXPECT_EQ(a[8].double_value(), -9223372036854775809.0);
  // number() gives a double whatever the kind underneath, here for a double and, on the next line,
  // for a signed integer.
  EXPECT_EQ(a[9].number(), 0.0025);
  EXPECT_EQ(a[2].number(), -7.0);
  EXPECT_EQ(a[10].boolean(), true);
  EXPECT_EQ(a[11].boolean(), false);
  EXPECT_TRUE(a[12].is_null());
  EXPECT_FALSE(a[12].boolean());
  // true is not taken for the number 1.
  EXPECT_FALSE(a[10].number());
}

TEST(Document, StringsAreUnescapedWhetherOrNotTheyHoldEscapes) {
  const std::string text =
      R"({"plain":"abc","esc":"a\"b\\c\u00e9\ud83d\ude00","":"", "n":"\u0000"})";
  std::optional<Document> d = parse_document(text);
  ASSERT_TRUE(d);
  Node root = d->root();
  EXPECT_EQ(root.find("plain").string(), "abc");
  EXPECT_EQ(root.find("esc").string(), "a\"b\\c\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(root.find("").string(), "");
  // The length is given because a view built from the literal alone would stop at the NUL and be
  // empty.
  EXPECT_EQ(root.find("n").string(), std::string_view("\0", 1));
  EXPECT_FALSE(root.find("plain").is_number());
}

TEST(Document, LookupTakesTheLastOfARepeatedKeyAndSkipsNestedValues) {
  std::optional<Document> d =
      parse_document(R"({"b":1,"a":{"b":[2,{"b":3}],"c":4},"b":[5,6],"x":"b"})");
  ASSERT_TRUE(d);
  Node root = d->root();
  // size() counts members as written, so both "b" entries count: b, a, b, x make 4, though only
  // three keys differ.
  EXPECT_EQ(root.size(), 4u);
  // The match must be the last "b" of the root itself: not the first one with 1, not those nested
  // inside "a", and not the string "b" that is the value of "x".
  Node b = root.find("b");
  ASSERT_TRUE(b.is_array());
  std::vector<std::uint64_t> items;
  for (Node n : b.elements()) items.push_back(*n.uint_value());
  EXPECT_EQ(items, (std::vector<std::uint64_t>{5, 6}));
  EXPECT_EQ(root.find("a").find("c").uint_value(), 4u);
  EXPECT_EQ(root.find("a").find("b").size(), 2u);
  // The copy, unlike size(), folds the repeated key: three members remain and "b" holds the last
  // value.
  EXPECT_EQ(to_text(root.to_value()), R"({"a":{"b":[2,{"b":3}],"c":4},"b":[5,6],"x":"b"})");
}

TEST(Document, NothingFindsNothing) {
  std::optional<Document> d = parse_document(R"({"a":[1],"s":"t"})");
  ASSERT_TRUE(d);
  // A failed lookup gives a node that tests false and still accepts further calls, so lookups can
  // be chained without a check at each step.
  Node missing = d->root().find("zz");
  EXPECT_FALSE(missing);
  // Absent and null are told apart on the node, but to_value() below turns an absent node into
  // null, so the difference is lost in a copy.
  EXPECT_FALSE(missing.is_null());
  EXPECT_FALSE(missing.is_object());
  EXPECT_FALSE(missing.find("a"));
  EXPECT_TRUE(missing.elements().begin() == missing.elements().end());
  EXPECT_EQ(missing.size(), 0u);
  EXPECT_TRUE(missing.to_value().is_null());
  // Lookups in what is not an object, and iteration of what is not an array.
  EXPECT_FALSE(d->root().find("a").find("a"));
  EXPECT_FALSE(d->root().find("s").find("s"));
  // The root is an object with two members, yet elements() is empty, since it walks arrays only.
  EXPECT_TRUE(d->root().elements().begin() == d->root().elements().end());
  EXPECT_FALSE(Document().root());
}

TEST(Document, FaultsAreThoseOfTheValueReader) {
  // The texts cover input cut off at different points, misspelt literals, malformed and
  // overflowing numbers, bad escapes and lone surrogates, raw control characters in strings,
  // misplaced separators and trailing text. Those with newlines check that line and column are
  // counted alike.
  const char* texts[] = {"",
                         "   ",
                         "[1,2",
                         "{\"a\":1",
                         "\"abc",
                         "{\"a\" 1}",
                         "[1 2]",
                         "{\"a\":1 \"b\":2}",
                         "tru",
                         "trux",
                         "x",
                         "\"\\x\"",
                         "01",
                         "1.",
                         "1.x",
                         "1e",
                         "1e+x",
                         "-",
                         "-x",
                         "1e400",
                         "-1.5e999",
                         "\"\\udc00\"",
                         "\"\\ud800\\u0041\"",
                         "\"\\ud800\"",
                         "\"\\u12\"",
                         "\"\\u12x4\"",
                         "\"a\tb\"",
                         "\"ab\\n\tc\"",
                         "{1:2}",
                         "[1,]",
                         "{\"a\":1,}",
                         "[1] x",
                         "[\n1,\n x",
                         "{\n\"a\": [1,\n2",
                         "{\"a\\u0062\":1,\"ab\":2}",
                         "{\"k\\\"",
                         "[\"\\",
                         "{\"a\":1,\"b\"",
                         "{\"a\":1,",
                         "[1,",
                         "{,}",
                         "[,1]",
                         "nul",
                         "[true false]",
                         "{\"a\":1}}",
                         "1 2"};
  for (const char* t : texts) both_ways(t);
  EXPECT_EQ(both_ways("{\"a\\u0062\":1,\"ab\":2}"), "ok");
  // The text is three bytes, a bracket, a quote and a backslash, and the fault is placed at the
  // last of them.
  EXPECT_EQ(both_ways("[\"\\"), "EOF while parsing a string at line 1 column 3");
}

TEST(Document, NestingIsLimitedLikeTheValueReader) {
  // 127 open levels are accepted and the 128th bracket is refused. A million brackets give the
  // same column, so reading stops at the limit instead of recursing on through the rest.
  EXPECT_EQ(both_ways(std::string(127, '[') + std::string(127, ']')), "ok");
  EXPECT_EQ(both_ways(std::string(128, '[')), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(both_ways(std::string(1000000, '[')), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 200; ++i) objects += "{\"a\":";
  // Each level adds the five characters {"a": so the 128th brace stands at column 127 * 5 + 1 =
  // 636.
  EXPECT_EQ(both_ways(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(DocumentAgrees, OnEveryFixtureAndAGeneratedTour) {
  for (const char* name :
       {"berlin_one_leg.json", "berlin_three_legs_no_maneuvers.json",
        "jerusalem_walk_non_ascii.json", "new_york_long_miles.json", "tirana_miles.json"}) {
    const std::string text = test::fixture(name);
    // Stops here with the file's name instead of reporting an empty fixture as a parse fault.
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_EQ(both_ways(text), "ok") << name;
  }
  bench::LongRoutePlan plan;
  plan.legs = 3;
  plan.points_per_leg = 2000;
  EXPECT_EQ(both_ways(bench::make_long_route_answer(plan)), "ok");
}

// Random JSON: every kind of value, numbers near the limits of each kind,
// strings with every kind of escape, repeated keys, and random whitespace.
class RandomJson {
 public:
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  explicit RandomJson(std::uint32_t seed) : rnd_(seed) {}

  std::string value(int depth) {
    std::string out;
    put_value(out, depth);
    return out;
  }

  // A number from 0 to n - 1; n must not be 0. The plain remainder is used because the results of
  // the standard distributions differ between libraries, while those of mt19937 are fixed.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rnd_() % n); }

 private:
  void ws(std::string& out) {
    static const char* kWs[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
    // The bound must equal the length of the table, here 7, as must the 20 used for the string
    // pieces and for the numbers below.
    out += kWs[below(7)];
  }

  void put_string(std::string& out) {
    // Each piece is valid inside a JSON string on its own, so they can be joined in any order; the
    // surrogate pair is one piece so that it is not split. The letter e with an acute accent
    // occurs both escaped and as raw bytes, so equal keys can differ in spelling.
    static const char* kPieces[] = {"a",
                                    "key",
                                    "b",
                                    "\\\"",
                                    "\\\\",
                                    "\\/",
                                    "\\b",
                                    "\\f",
                                    "\\n",
                                    "\\r",
                                    "\\t",
                                    "\\u0041",
                                    "\\u00e9",
                                    "\\ud83d\\ude00",
                                    "\xc3\xa9",
                                    "\xe2\x82\xac",
                                    "0123456789abcdef",
                                    "_ibE_ibE",
                                    " ",
                                    "\\u0000"};
    out += '"';
    const std::uint32_t n = below(6);
    for (std::uint32_t i = 0; i < n; ++i) out += kPieces[below(20)];
    out += '"';
  }

  void put_number(std::string& out) {
    // 1e-400 underflows to zero and is accepted, but no entry overflows, since that would be a
    // fault. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it shows an integer
    // wrongly passed through one.
    static const char* kNumbers[] = {"0",
                                     "-0",
                                     "7",
                                     "-7",
                                     "1.5",
                                     "-0.0",
                                     "13.433305",
                                     "52.517974",
                                     "1e3",
                                     "1E-3",
                                     "2.5e+10",
                                     "18446744073709551615",
                                     "18446744073709551616",
                                     "-9223372036854775808",
                                     "-9223372036854775809",
                                     "9007199254740993",
                                     "1e-400",
                                     "123456789012345678901234567890",
                                     "0.1000000000000000055511151231257827",
                                     "4.9e-324"};
    out += kNumbers[below(20)];
  }

  void put_value(std::string& out, int depth) {
    ws(out);
    // At depth 0 only picks 0 to 5 remain, which are null, booleans, numbers and strings, so the
    // recursion ends there. Above that, 6 and 7 make an array and 8 and 9 an object.
    const std::uint32_t pick = depth > 0 ? below(10) : below(6);
    switch (pick) {
      case 0:
        out += "null";
        break;
      case 1:
        out += below(2) ? "true" : "false";
        break;
      case 2:
      case 3:
        put_number(out);
        break;
      case 4:
      case 5:
        put_string(out);
        break;
      case 6:
      case 7: {
        out += '[';
        const std::uint32_t n = below(5);
        for (std::uint32_t i = 0; i < n; ++i) {
          if (i > 0) out += ',';
          put_value(out, depth - 1);
        }
        // put_value already surrounds each item with whitespace; this call matters for an empty
        // array, which can then be written as [ ].
        ws(out);
        out += ']';
        break;
      }
      default: {
        out += '{';
        const std::uint32_t n = below(6);
        // Keys are not checked against earlier ones, and strings of no or few pieces are common,
        // so repeated keys arise by themselves.
        for (std::uint32_t i = 0; i < n; ++i) {
          if (i > 0) out += ',';
          ws(out);
          put_string(out);
          ws(out);
          out += ':';
          put_value(out, depth - 1);
        }
        ws(out);
        out += '}';
        break;
      }
    }
    ws(out);
  }

  std::mt19937 rnd_;
};

TEST(DocumentAgrees, OnRandomTexts) {
  RandomJson gen(12345);
  int parsed = 0;
  for (int i = 0; i < 3000; ++i) {
    // The depth is 0 to 5, far below the nesting limit, so that limit cannot be the cause of a
    // refusal.
    if (both_ways(gen.value(static_cast<int>(gen.below(6)))) == "ok") ++parsed;
  }
  EXPECT_EQ(parsed, 3000);  // the generator writes only valid JSON
}

// Mutated texts: valid ones with bytes changed, inserted, removed or cut off,
// so that every fault turns up in many places.
TEST(DocumentAgrees, OnMutatedTexts) {
  RandomJson gen(777);
  std::vector<std::string> seeds = {test::fixture("tirana_miles.json"),
                                    test::fixture("berlin_one_leg.json")};
  for (int i = 0; i < 40; ++i) seeds.push_back(gen.value(4));
  // Bytes that matter to the grammar: structure, whitespace, digits and exponents, letters of
  // literals and escapes, control characters, and the two halves of one UTF-8 character, which
  // alone mostly make the text invalid UTF-8 and get it skipped.
  const std::string alphabet = "{}[],:\"\\/ \n\t0123456789.eE+-tfnulrasbu\x01\x7f\xc3\xa9";
  int faults = 0, oks = 0;
  for (int i = 0; i < 6000; ++i) {
    std::string t = seeds[gen.below(static_cast<std::uint32_t>(seeds.size()))];
    const std::uint32_t edits = 1 + gen.below(3);
    // An erase or a cut can empty the text, and below(0) would then divide by zero.
    for (std::uint32_t k = 0; k < edits && !t.empty(); ++k) {
      const std::size_t at = gen.below(static_cast<std::uint32_t>(t.size()));
      const char c = alphabet[gen.below(static_cast<std::uint32_t>(alphabet.size()))];
      switch (gen.below(4)) {
        case 0:
          t[at] = c;
          break;
        case 1:
          t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        case 2:
          t.erase(at, 1);
          break;
        default:
          // Keeps the first `at` bytes; as `at` is less than the size, at least one byte goes, and
          // 0 leaves nothing.
          t.resize(at);
          break;
      }
    }
    // The reader's callers hand it valid UTF-8 only.
    if (!valid_utf8(t)) continue;
    (both_ways(t) == "ok" ? oks : faults)++;
  }
  // Both outcomes occur often enough for the comparison to mean something.
  EXPECT_GT(faults, 1000);
  // Texts stay valid when an edit only swaps a digit or adds whitespace, for instance, which is
  // rarer than breaking them, hence the lower bound.
  EXPECT_GT(oks, 100);
}

}  // namespace
}  // namespace kelo::json
