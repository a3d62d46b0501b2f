// Helpers shared by the tests: taking returned strings, reading fixtures and
// looking into JSON texts with the engine's own readers.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "json/document.h"
#include "json/reader.h"
#include "json/value.h"
#include "kelo.h"

namespace kelo::test {

// Copies a returned string and frees it; "(null)" for a NULL result.
inline std::string take(char* s) {
  if (s == nullptr) return "(null)";
  std::string out(s);
  kelo_free_string(s);
  return out;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string fixture(std::string_view name) {
  return read_file(std::string(KELO_FIXTURES_DIR) + "/" + std::string(name));
}

// Parses JSON text that must be valid: invalid text fails the test, naming
// the fault and showing the text, and gives null.
inline json::Value parse_json(std::string_view text) {
  std::string error;
  std::optional<json::Value> v = json::parse(text, &error);
  if (!v) {
    constexpr std::size_t kShown = 2000;
    ADD_FAILURE() << "invalid JSON (" << error << "): " << text.substr(0, kShown)
                  << (text.size() > kShown ? "..." : "");
    return json::Value();
  }
  return *std::move(v);
}

// A text parsed as a document, as the engine reads service answers, kept
// together with the text the document views. Invalid text fails the test as
// in parse_json, and gives a document of nothing.
class ParsedText {
 public:
  explicit ParsedText(std::string text) : text_(std::move(text)) {
    std::string error;
    std::optional<json::Document> doc = json::parse_document(text_, &error);
    if (doc)
      doc_ = std::move(*doc);
    else
      ADD_FAILURE() << "invalid JSON (" << error << "): " << text_.substr(0, 2000);
  }
  ParsedText(const ParsedText&) = delete;
  ParsedText& operator=(const ParsedText&) = delete;

  json::Node root() const { return doc_.root(); }

 private:
  std::string text_;
  json::Document doc_;
};

// The "type" of every event of a result array, joined by spaces.
inline std::string types(std::string_view result) {
  json::Value v = parse_json(result);
  std::string out;
  if (const json::Array* a = v.array()) {
    for (const json::Value& e : *a) {
      if (!out.empty()) out += ' ';
      const json::Value* t = e.find("type");
      out += (t && t->string()) ? *t->string() : "?";
    }
  }
  return out;
}

}  // namespace kelo::test
