#include "json/walk.h"

#include <bit>
#include <cstdint>
#include <span>

#include "json/document.h"
#include "json/lexer.h"

namespace kelo::json {

namespace {

using Number = Lexer::Number;

// ---------------------------------------------------------------- the walk

// A sink takes what the walk reads, in text order:
//   null(), boolean(b), number(n)      a scalar
//   string(lexer), key(lexer)          a string value or a member's key; the
//                                      sink reads it (after the opening quote)
//                                      the way it keeps strings, and returns
//                                      false on a fault
//   begin_array() -> Frame             after the opening bracket
//   end_array(frame, count)            after the closing bracket, when the
//                                      array was read without a fault
//   begin_object(), end_object(...)    the same for objects
// After a fault nothing more is handed to the sink.

template <class Sink>
bool walk(Lexer& lx, Sink& sink);

// The containers are walked out of line: most values are scalars, and the
// walk of one stays small without the containers' loops in it.
template <class Sink>
[[gnu::noinline]] bool walk_array(Lexer& lx, Sink& sink) {
  if (!lx.enter()) return false;
  lx.eat();
  const auto frame = sink.begin_array();
  std::uint64_t count = 0;
  bool first = true;
  for (;;) {
    if (lx.next_element(first) <= 0) break;
    if (!walk(lx, sink)) break;
    ++count;
  }
  lx.leave();
  if (!lx.finish_seq()) return false;
  sink.end_array(frame, count);
  return true;
}

template <class Sink>
[[gnu::noinline]] bool walk_object(Lexer& lx, Sink& sink) {
  if (!lx.enter()) return false;
  lx.eat();
  const auto frame = sink.begin_object();
  std::uint64_t count = 0;
  bool first = true;
  for (;;) {
    if (lx.next_key(first) <= 0) break;
    lx.eat();  // the opening quote of the key, already seen
    if (!sink.key(lx) || !lx.colon() || !walk(lx, sink)) break;
    ++count;
  }
  lx.leave();
  if (!lx.finish_map()) return false;
  sink.end_object(frame, count);
  return true;
}

// The nesting limit of the lexer bounds the recursion through containers.
template <class Sink>
bool walk(Lexer& lx, Sink& sink) {
  const int c = lx.peek_ws();
  switch (c) {
    case -1:
      return lx.peek_error("EOF while parsing a value");
    case 'n':
      lx.eat();
      if (!lx.parse_ident("ull")) return false;
      sink.null();
      return true;
    case 't':
      lx.eat();
      if (!lx.parse_ident("rue")) return false;
      sink.boolean(true);
      return true;
    case 'f':
      lx.eat();
      if (!lx.parse_ident("alse")) return false;
      sink.boolean(false);
      return true;
    case '"':
      lx.eat();
      return sink.string(lx);
    case '[':
      return walk_array(lx, sink);
    case '{':
      return walk_object(lx, sink);
    default:
      break;
  }
  Number num;
  if (!lx.parse_number(c, num)) return false;
  sink.number(num);
  return true;
}

// ---------------------------------------------------------------- value tree

// Values go onto the scratch stack, or straight into the member whose key was
// read last. A container remembers at its start whether it is such a
// member's value, and is placed the same way when it closes.
class TreeSink {
 public:
  explicit TreeSink(TreeScratch& s) : values_(s.values), members_(s.members) {}

  struct Frame {
    std::size_t mark;
    bool member;
  };

  void null() { put(nullptr); }
  void boolean(bool b) { put(b); }
  void number(const Number& n) {
    if (n.kind == Number::U64)
      put(n.u);
    else if (n.kind == Number::I64)
      put(n.i);
    else
      put(n.f);
  }
  bool string(Lexer& lx) {
    std::string s;
    if (!lx.parse_str(s)) return false;
    put(std::move(s));
    return true;
  }
  bool key(Lexer& lx) {
    Member& m = members_.emplace_back();
    if (!lx.parse_str(m.key)) return false;
    member_ = true;
    return true;
  }

  Frame begin_array() { return open(values_.size()); }
  void end_array(Frame f, std::uint64_t) {
    Array items;
    items.reserve(values_.size() - f.mark);
    for (std::size_t k = f.mark; k < values_.size(); ++k) items.push_back(std::move(values_[k]));
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(f.mark), values_.end());
    member_ = f.member;
    put(std::move(items));
  }

  Frame begin_object() { return open(members_.size()); }
  void end_object(Frame f, std::uint64_t) {
    Object o = Object::gather(std::span<Member>(members_).subspan(f.mark));
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(f.mark), members_.end());
    member_ = f.member;
    put(std::move(o));
  }

 private:
  Frame open(std::size_t mark) {
    const Frame f{mark, member_};
    member_ = false;
    return f;
  }
  template <class T>
  void put(T&& v) {
    if (member_) {
      members_.back().value = Value(std::forward<T>(v));
      member_ = false;
    } else {
      values_.emplace_back(std::forward<T>(v));
    }
  }

  std::vector<Value>& values_;
  std::vector<Member>& members_;
  bool member_ = false;  // the next value is that of members_.back()
};

// ---------------------------------------------------------------- document tape

// Every value goes onto the tape in text order: a container's entry comes
// first and learns its size and extent when it closes, so nothing is moved
// once written. A string without escapes stays in the text and is only
// pointed at; one with escapes is unescaped onto the end of the document's
// buffer.
class TapeSink {
 public:
  TapeSink(std::vector<detail::Entry>& tape, std::string& strings, const char* text)
      : tape_(tape), strings_(strings), text_(text) {}

  using Frame = std::size_t;

  void null() { tape_.push_back(detail::Entry{head(Kind::Null, 0), 0}); }
  void boolean(bool b) { tape_.push_back(detail::Entry{head(Kind::Bool, 0), b ? 1u : 0u}); }
  void number(const Number& n) {
    if (n.kind == Number::U64)
      tape_.push_back(detail::Entry{head(Kind::Uint, 0), n.u});
    else if (n.kind == Number::I64)
      tape_.push_back(detail::Entry{head(Kind::Int, 0), std::bit_cast<std::uint64_t>(n.i)});
    else
      tape_.push_back(detail::Entry{head(Kind::Double, 0), std::bit_cast<std::uint64_t>(n.f)});
  }
  bool string(Lexer& lx) {
    const std::size_t offset = strings_.size();
    std::string_view plain;
    if (!lx.scan_string(strings_, plain, false)) return false;
    if (plain.data() != nullptr) {
      tape_.push_back(detail::Entry{head(Kind::String, plain.size()),
                                    static_cast<std::uint64_t>(plain.data() - text_)});
    } else {
      tape_.push_back(
          detail::Entry{head(Kind::String, strings_.size() - offset) | detail::kInBuffer, offset});
    }
    return true;
  }
  bool key(Lexer& lx) { return string(lx); }

  Frame begin_array() { return open(Kind::Array); }
  void end_array(Frame at, std::uint64_t count) { close(Kind::Array, at, count); }
  Frame begin_object() { return open(Kind::Object); }
  void end_object(Frame at, std::uint64_t count) { close(Kind::Object, at, count); }

 private:
  static std::uint64_t head(Kind k, std::uint64_t size) {
    return (static_cast<std::uint64_t>(k) << detail::kKindShift) | size;
  }
  Frame open(Kind k) {
    tape_.push_back(detail::Entry{head(k, 0), 0});
    return tape_.size() - 1;
  }
  void close(Kind k, Frame at, std::uint64_t count) {
    tape_[at] = detail::Entry{head(k, count), tape_.size() - at - 1};
  }

  std::vector<detail::Entry>& tape_;
  std::string& strings_;
  const char* text_;
};

// ---------------------------------------------------------------- skipping

class SkipSink {
 public:
  struct Frame {};

  void null() {}
  void boolean(bool) {}
  void number(const Number&) {}
  bool string(Lexer& lx) {
    scratch_.clear();
    std::string_view plain;
    return lx.scan_string(scratch_, plain, false);
  }
  bool key(Lexer& lx) { return string(lx); }
  Frame begin_array() { return {}; }
  void end_array(Frame, std::uint64_t) {}
  Frame begin_object() { return {}; }
  void end_object(Frame, std::uint64_t) {}

 private:
  std::string scratch_;  // the unescaped bytes of the string read last
};

}  // namespace

bool read_value(Lexer& lexer, Value& out, TreeScratch& scratch) {
  const std::size_t values = scratch.values.size();
  const std::size_t members = scratch.members.size();
  TreeSink sink(scratch);
  const bool ok = walk(lexer, sink);
  // On success the value read is the one left on the stack; after a fault
  // whatever the open containers had gathered is dropped.
  if (ok) out = std::move(scratch.values[values]);
  scratch.values.erase(scratch.values.begin() + static_cast<std::ptrdiff_t>(values),
                       scratch.values.end());
  scratch.members.erase(scratch.members.begin() + static_cast<std::ptrdiff_t>(members),
                        scratch.members.end());
  return ok;
}

bool read_value(Lexer& lexer, Value& out) {
  TreeScratch scratch;
  return read_value(lexer, out, scratch);
}

bool read_document(Lexer& lexer, Document& doc) {
  doc.text_ = lexer.text();
  doc.tape_.clear();
  doc.strings_.clear();
  // Answers hold one value for every 15 to 55 bytes of text: a tape sized
  // for the dense end seldom has to grow.
  doc.tape_.reserve(lexer.text().size() / 16 + 8);
  TapeSink sink(doc.tape_, doc.strings_, lexer.text().data());
  return walk(lexer, sink);
}

bool skip_value(Lexer& lexer) {
  SkipSink sink;
  return walk(lexer, sink);
}

std::optional<Value> parse(std::string_view text, std::string* error) {
  Lexer lexer(text);
  Value v;
  if (read_value(lexer, v) && lexer.end()) return v;
  if (error) *error = lexer.error_text();
  return std::nullopt;
}

}  // namespace kelo::json
