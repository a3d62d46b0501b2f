/*
 * Parses JSON text into a Document and reads its values back through Node, a pointer to one tape
 * entry. Typed getters test the kind, then reinterpret the entry's 64 data bits. Containers are
 * walked by jumping from a value to the entry after everything nested in it, and to_value() uses
 * the same walk to copy a subtree out.
 */
#include "json/document.h"

#include <bit>

#include "json/lexer.h"
#include "json/walk.h"

namespace kelo::json {

using detail::Entry;

std::optional<bool> Node::boolean() const {
  if (!is_bool()) return std::nullopt;
  return e_->data != 0;
}

std::optional<std::int64_t> Node::int_value() const {
  // No conversion between number kinds: a Uint gives nullopt here even when it would fit.
  if (!e_ || kind() != Kind::Int) return std::nullopt;
  return std::bit_cast<std::int64_t>(e_->data);
}

std::optional<std::uint64_t> Node::uint_value() const {
  if (!e_ || kind() != Kind::Uint) return std::nullopt;
  return e_->data;
}

std::optional<double> Node::double_value() const {
  if (!e_ || kind() != Kind::Double) return std::nullopt;
  return std::bit_cast<double>(e_->data);
}

// Integers beyond 2^53 may be rounded: 9007199254740993 comes out as 9007199254740992.
std::optional<double> Node::number() const {
  if (!e_) return std::nullopt;
  switch (kind()) {
    case Kind::Int:
      return static_cast<double>(std::bit_cast<std::int64_t>(e_->data));
    case Kind::Uint:
      return static_cast<double>(e_->data);
    case Kind::Double:
      return std::bit_cast<double>(e_->data);
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> Node::string() const {
  if (!is_string()) return std::nullopt;
  // The offset counts from the buffer or from the text, as the flag says. Being an offset, it
  // stays right when the buffer reallocates or moves.
  const char* base = (e_->head & detail::kInBuffer) ? doc_->strings_.data() : doc_->text_.data();
  return std::string_view(base + e_->data, static_cast<std::size_t>(detail::entry_size(*e_)));
}

Elements Node::elements() const {
  // Two equal null iterators, so a loop ends before dereferencing either.
  if (!is_array()) return Elements{{doc_, nullptr}, {doc_, nullptr}};
  return Elements{{doc_, e_ + 1}, {doc_, detail::entry_next(e_)}};
}

Node Node::find(std::string_view key) const {
  if (!is_object()) return Node();
  // Members stand in text order, each a key entry followed by its value;
  // the last one with the key is the one that counts.
  const Entry* found = nullptr;
  const Entry* end = detail::entry_next(e_);
  for (const Entry* k = e_ + 1; k < end;) {
    const Entry* v = k + 1;
    if (detail::entry_size(*k) == key.size() && Node(doc_, k).string() == key) found = v;
    // Steps over the whole value, so nested keys are never compared: in {"a":{"b":1},"b":2},
    // find("b") goes from "a" straight to the outer "b" and gives 2.
    k = detail::entry_next(v);
  }
  return found ? Node(doc_, found) : Node();
}

Value Node::to_value() const {
  if (!e_) return Value();
  switch (kind()) {
    case Kind::Null:
      return Value();
    case Kind::Bool:
      return Value(e_->data != 0);
    case Kind::Int:
      return Value(std::bit_cast<std::int64_t>(e_->data));
    case Kind::Uint:
      return Value(e_->data);
    case Kind::Double:
      return Value(std::bit_cast<double>(e_->data));
    case Kind::String:
      return Value(*string());
    case Kind::Array: {
      // The parser's nesting limit bounds this recursion.
      Array items;
      items.reserve(size());
      for (Node n : elements()) items.push_back(n.to_value());
      return Value(std::move(items));
    }
    case Kind::Object: {
      std::vector<Member> members;
      members.reserve(size());
      const Entry* end = detail::entry_next(e_);
      for (const Entry* k = e_ + 1; k < end;) {
        const Entry* v = k + 1;
        members.push_back(Member{std::string(*Node(doc_, k).string()), Node(doc_, v).to_value()});
        k = detail::entry_next(v);
      }
      return Value(Object::gather(members));
    }
  }
  return Value();
}

std::optional<Document> parse_document(std::string_view text, std::string* error) {
  std::optional<Document> doc(std::in_place);
  Lexer lexer(text);
  if (read_document(lexer, *doc) && lexer.end()) return doc;
  if (error) *error = lexer.error_text();
  return std::nullopt;
}

}  // namespace kelo::json
