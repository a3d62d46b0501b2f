// A parsed JSON text kept whole for one read: every value of the text sits in
// one array of fixed-size entries (the tape), in text order, and strings are
// views of the text itself or, when they hold escapes, of one buffer of
// unescaped bytes. Parsing allocates a handful of large blocks instead of one
// block per container, key and long text, and dropping the document frees
// them at once.
//
// This suits the answers of the routing and matching services: they are read
// once into the engine's own records and dropped. The few pieces kept beyond
// the read are copied out as json::Value with Node::to_value().
//
// A document views the text it was parsed from: the text must outlive it.
// Nodes view the document: they must not outlive it, and a document that is
// moved leaves the nodes taken from it behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace kelo::json {

class Document;
class Lexer;

namespace detail {

// One value on the tape. `head` holds the kind in its top three bits, a flag
// telling that a string lives in the document's buffer rather than in the
// text, and the length of a string or the number of elements or members of a
// container. `data` holds a number's bits, a string's offset, or for a
// container the number of entries after it that belong to it: its elements,
// or its keys and values, with everything nested in them.
struct Entry {
  std::uint64_t head;
  std::uint64_t data;
};

inline constexpr int kKindShift = 61;
inline constexpr std::uint64_t kInBuffer = std::uint64_t{1} << 60;
inline constexpr std::uint64_t kSizeMask = kInBuffer - 1;

inline Kind entry_kind(const Entry& e) {
  return static_cast<Kind>(e.head >> kKindShift);
}
inline std::uint64_t entry_size(const Entry& e) {
  return e.head & kSizeMask;
}
// The entry after `e` and everything nested in it.
inline const Entry* entry_next(const Entry* e) {
  const Kind k = entry_kind(*e);
  return e + 1 + (k == Kind::Array || k == Kind::Object ? e->data : 0);
}

}  // namespace detail

class Node;

// Iterates the elements of an array node.
class ElementIterator {
 public:
  ElementIterator(const Document* doc, const detail::Entry* at) : doc_(doc), at_(at) {}
  Node operator*() const;
  ElementIterator& operator++() {
    at_ = detail::entry_next(at_);
    return *this;
  }
  bool operator==(const ElementIterator& o) const { return at_ == o.at_; }

 private:
  const Document* doc_;
  const detail::Entry* at_;
};

struct Elements {
  ElementIterator first;
  ElementIterator last;
  ElementIterator begin() const { return first; }
  ElementIterator end() const { return last; }
};

// One value of a document, or nothing (a missing key, an element past the
// end). Nothing is of no kind: every is_ test is false, every typed access
// gives nullopt, and a lookup in it finds nothing again.
class Node {
 public:
  Node() = default;
  Node(const Document* doc, const detail::Entry* e) : doc_(doc), e_(e) {}

  explicit operator bool() const { return e_ != nullptr; }
  // The kind of a value; Null for nothing.
  Kind kind() const { return e_ ? detail::entry_kind(*e_) : Kind::Null; }
  bool is_null() const { return e_ && kind() == Kind::Null; }
  bool is_bool() const { return e_ && kind() == Kind::Bool; }
  bool is_string() const { return e_ && kind() == Kind::String; }
  bool is_array() const { return e_ && kind() == Kind::Array; }
  bool is_object() const { return e_ && kind() == Kind::Object; }
  bool is_number() const {
    const Kind k = kind();
    return e_ && (k == Kind::Int || k == Kind::Uint || k == Kind::Double);
  }

  // Typed access, nullopt when the value is of another kind (the three kinds
  // of numbers as json::Value keeps them apart).
  std::optional<bool> boolean() const;
  std::optional<std::int64_t> int_value() const;
  std::optional<std::uint64_t> uint_value() const;
  std::optional<double> double_value() const;
  // Any number as a double (integers converted).
  std::optional<double> number() const;
  // A string's bytes, unescaped; they live as long as the document.
  std::optional<std::string_view> string() const;

  // The number of elements of an array or members of an object; 0 otherwise.
  std::size_t size() const {
    const Kind k = kind();
    return e_ && (k == Kind::Array || k == Kind::Object)
               ? static_cast<std::size_t>(detail::entry_size(*e_))
               : 0;
  }
  // The elements of an array in order; none for anything else.
  Elements elements() const;
  // Member lookup: the value of the last member with this key (a key given
  // twice keeps its last value, as in json::Value); nothing when this is not
  // an object or has no such key.
  Node find(std::string_view key) const;

  // A copy as an owned value; null for nothing.
  Value to_value() const;

 private:
  const Document* doc_ = nullptr;
  const detail::Entry* e_ = nullptr;
};

class Document {
 public:
  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;

  // The value of the whole text; nothing for a document that holds none.
  Node root() const { return tape_.empty() ? Node() : Node(this, tape_.data()); }

 private:
  friend class Node;
  friend bool read_document(Lexer& lexer, Document& doc);

  std::string_view text_;            // strings without escapes are viewed here
  std::vector<detail::Entry> tape_;  // every value, in text order
  std::string strings_;              // the unescaped bytes of strings with escapes
};

inline Node ElementIterator::operator*() const {
  return Node(doc_, at_);
}

// Reads a whole text as one value followed only by whitespace, with the
// checks, fault texts and nesting limit of json::parse: it fails exactly when
// json::parse does, with the same text. The text must outlive the document.
std::optional<Document> parse_document(std::string_view text, std::string* error = nullptr);

}  // namespace kelo::json
