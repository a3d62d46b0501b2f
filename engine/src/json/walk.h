// Reading one JSON value at a lexer's place. The grammar is walked by one
// piece of code, which hands what it reads to one of three sinks: a value
// tree (json::Value), the tape of a Document, or nothing (the value is only
// checked and skipped). So the three readers accept the same texts and fail at
// the same byte with the same fault text, by construction.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace kelo::json {

class Document;
class Lexer;

// The elements and members of the containers being read into a value tree
// wait on these stacks until their container closes; each container is then
// moved into a vector of exactly its size, so reading allocates once per
// container instead of once per growth step. A reader that reads many values
// keeps one and passes it to every read.
struct TreeScratch {
  std::vector<Value> values;
  std::vector<Member> members;
};

// Reads one value into `out`. On a fault returns false; the lexer holds the
// fault and `out` is left as it was.
bool read_value(Lexer& lexer, Value& out, TreeScratch& scratch);
bool read_value(Lexer& lexer, Value& out);
// Reads one value onto the tape of `doc`, which views the lexer's text.
bool read_document(Lexer& lexer, Document& doc);
// Checks the syntax of one value and reads past it.
bool skip_value(Lexer& lexer);

// Reads a whole text as one generic value followed only by whitespace.
// Returns nullopt and sets `error` (when given) on any fault.
std::optional<Value> parse(std::string_view text, std::string* error = nullptr);

}  // namespace kelo::json
