// Texts that once made the reader look past their end: a string with an
// escape whose text ends in a backslash, where sizing the string for its
// escapes stepped over the end of the text. Each one is refused as an unfinished string, through
// the reader and through every export that reads JSON (the inputs came from
// the fuzz targets; the host's NUL ends each text right after the backslash).
#include <gtest/gtest.h>

#include <string>

#include "json/reader.h"
#include "kelo.h"
#include "support.h"

namespace kelo {
namespace {

using test::take;

TEST(ReaderRegression, ABackslashAtTheEndOfTheTextIsAnUnfinishedString) {
  // Every length of plain run before the backslash, so that the byte-wise,
  // word-wise and sixteen-byte scans all meet the end.
  for (std::size_t k = 0; k < 40; ++k) {
    for (const std::string& tail :
         {std::string("\\"), std::string("\\\\\\"), std::string("\\n\\")}) {
      const std::string text = std::string("\"").append(k, 'a').append(tail);
      std::string error;
      EXPECT_FALSE(json::parse(text, &error)) << text;
      EXPECT_NE(error.find("EOF while parsing a string"), std::string::npos)
          << text << ": " << error;
      const std::string key = std::string("{\"").append(k, 'k').append(tail);
      EXPECT_FALSE(json::parse(key)) << key;
    }
  }
}

TEST(ReaderRegression, ExportsRefuseTheFuzzInputs) {
  EXPECT_EQ(take(kelo_route_parse("{\"leg\\")), R"({"error":"not JSON"})");
  EXPECT_EQ(kelo_new("{\"we\\"), nullptr);

  kelo_controller* h = kelo_new(nullptr);
  struct Case {
    char* (*call)(kelo_controller*, const char*);
    const char* text;
    const char* prefix;
    const char* fault;
  };
  const Case cases[] = {
      {kelo_set_avoid, "\"\\\\\\", "avoid: ", "EOF while parsing a string"},
      {kelo_complete_stops, "\"\\", "stop ids: ", "EOF while parsing a string"},
      {kelo_start, "{\"s\\\\\\\\\\\\\\\\\\", "start parameters: ", "EOF while parsing a string"},
      {kelo_start_free_drive, "{\"costin3ddu8\\",
       "free drive parameters: ", "EOF while parsing a string"},
      {kelo_set_stops, "\"h\\\"h\\ud<00\\", "stops: ", "invalid escape"},
  };
  for (const Case& c : cases) {
    std::string result = take(c.call(h, c.text));
    EXPECT_EQ(result.rfind(std::string(R"([{"message":")") + c.prefix, 0), 0u)
        << c.text << ": " << result;
    EXPECT_NE(result.find(c.fault), std::string::npos) << result;
  }
  // An answer that is not JSON fails the request it answers.
  take(kelo_start(h, "{}"));
  EXPECT_NE(take(kelo_route_answer(h, 1, "{\"majccB_{\\")).find("\"failed\""), std::string::npos);
  kelo_free(h);
}

}  // namespace
}  // namespace kelo
