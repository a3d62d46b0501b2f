// A json::Value seen through the same interface as a document Node, so that a
// reader of service answers is written once and reads either form: the
// document the controller parses answers into, or a value built in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/value.h"

namespace kelo::json {

// Wraps a borrowed pointer to a Value, with null standing for absent, and hands out further views
// from find() and from iterating elements(), so a lookup chain needs one test at its end. Views,
// iterators and returned string_views own nothing: the Value tree must outlive them and stay
// unmodified while they are in use.
class ValueView;

class ValueElementIterator {
 public:
  explicit ValueElementIterator(const Value* at) : at_(at) {}
  // Defined after ValueView, which is still an incomplete type here.
  ValueView operator*() const;
  ValueElementIterator& operator++() {
    ++at_;
    return *this;
  }
  bool operator==(const ValueElementIterator& o) const { return at_ == o.at_; }

 private:
  const Value* at_;
};

struct ValueElements {
  ValueElementIterator first;
  ValueElementIterator last;
  ValueElementIterator begin() const { return first; }
  ValueElementIterator end() const { return last; }
};

// A value or nothing, with the meaning Node gives to nothing.
class ValueView {
 public:
  ValueView() = default;
  explicit ValueView(const Value* v) : v_(v) {}

  explicit operator bool() const { return v_ != nullptr; }
  // An absent value reports Kind::Null just as a JSON null does; is_null() is true only for the
  // latter.
  Kind kind() const { return v_ ? v_->kind() : Kind::Null; }
  bool is_null() const { return v_ && v_->is_null(); }
  bool is_bool() const { return v_ && v_->is_bool(); }
  bool is_string() const { return v_ && v_->is_string(); }
  bool is_array() const { return v_ && v_->is_array(); }
  bool is_object() const { return v_ && v_->is_object(); }
  bool is_number() const { return v_ && v_->is_number(); }

  std::optional<bool> boolean() const { return from(v_ ? v_->boolean() : nullptr); }
  std::optional<std::int64_t> int_value() const { return from(v_ ? v_->int_value() : nullptr); }
  std::optional<std::uint64_t> uint_value() const { return from(v_ ? v_->uint_value() : nullptr); }
  std::optional<double> double_value() const { return from(v_ ? v_->double_value() : nullptr); }
  // Value::number() already yields an optional, so it bypasses from().
  std::optional<double> number() const { return v_ ? v_->number() : std::nullopt; }
  std::optional<std::string_view> string() const {
    const std::string* s = v_ ? v_->string() : nullptr;
    if (s == nullptr) return std::nullopt;
    return std::string_view(*s);
  }

  // Counts array elements or object members; a string, another scalar or nothing gives 0.
  std::size_t size() const {
    if (const Array* a = v_ ? v_->array() : nullptr) return a->size();
    if (const Object* o = v_ ? v_->object() : nullptr) return o->size();
    return 0;
  }
  ValueElements elements() const {
    const Array* a = v_ ? v_->array() : nullptr;
    // Two equal null iterators make a range-for run zero times. An object lands here too, even
    // when size() is not 0.
    if (a == nullptr) return {ValueElementIterator(nullptr), ValueElementIterator(nullptr)};
    return {ValueElementIterator(a->data()), ValueElementIterator(a->data() + a->size())};
  }
  // A null lookup result becomes an empty view, on which a further find() is valid.
  ValueView find(std::string_view key) const { return ValueView(v_ ? v_->find(key) : nullptr); }

  Value to_value() const { return v_ ? *v_ : Value(); }
  const Value* get() const { return v_; }

 private:
  // Turns a pointer that may be null into an optional holding a copy of the pointee.
  template <class T>
  static std::optional<T> from(const T* p) {
    if (p == nullptr) return std::nullopt;
    return *p;
  }

  const Value* v_ = nullptr;
};

inline ValueView ValueElementIterator::operator*() const {
  return ValueView(at_);
}

}  // namespace kelo::json
