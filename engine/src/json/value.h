// A JSON value that keeps the three kinds of numbers apart (signed integers,
// unsigned integers and doubles) and stores object members sorted by the bytes
// of their keys, so that writing an object lists its keys in ascending order
// without any further work and lookups are binary searches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelo::json {

class Value;
struct Member;
using Array = std::vector<Value>;

// The members of an object, kept in ascending byte order of their keys, every
// key once. The order is the object's own business: however an object is
// built (from a list of members, by set(), by gathering what a reader read),
// its keys come out sorted, and a key given twice keeps the value given last.
// Members may be visited and their values changed in place; keys are changed
// only through set() and erase().
class Object {
 public:
  using value_type = Member;
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  Object() = default;
  // The members in any order; of a key given twice the last value is kept.
  Object(std::initializer_list<Member> members);
  // Moves the members in, in any order; of a key given twice the value that
  // comes last in `members` is kept. Readers gather an object's members in
  // text order and hand them over here.
  static Object gather(std::span<Member> members);

  // Defined below, once Member is complete.
  std::size_t size() const;
  bool empty() const;
  void reserve(std::size_t n);
  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();
  const Member& front() const;
  const Member& back() const;
  const Member& operator[](std::size_t i) const;

  // The value of a key; nullptr when absent.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Inserts the key at its sorted place, or replaces the value of an existing key.
  Value& set(std::string_view key, Value v);
  iterator erase(const_iterator at);

  friend bool operator==(const Object& a, const Object& b);

 private:
  // Sorts members_ by key and keeps the last of equal keys.
  void sort_and_dedupe();

  std::vector<Member> members_;
};

enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Double, String, Array, Object };

class Value {
 public:
  // Defined below, once Member is complete: building the variant needs every
  // alternative to be a complete type.
  Value() = default;
  Value(std::nullptr_t);
  Value(bool b);
  Value(int i);
  Value(std::int64_t i);
  Value(std::uint64_t u);
  Value(double d);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  Value(Array a);
  Value(Object o);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_number() const {
    Kind k = kind();
    return k == Kind::Int || k == Kind::Uint || k == Kind::Double;
  }

  // Typed access; nullptr (or nullopt) when the value is of another kind.
  const bool* boolean() const { return std::get_if<bool>(&v_); }
  const std::int64_t* int_value() const { return std::get_if<std::int64_t>(&v_); }
  const std::uint64_t* uint_value() const { return std::get_if<std::uint64_t>(&v_); }
  const double* double_value() const { return std::get_if<double>(&v_); }
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  std::string* string() { return std::get_if<std::string>(&v_); }
  const Array* array() const { return std::get_if<Array>(&v_); }
  Array* array() { return std::get_if<Array>(&v_); }
  const Object* object() const { return std::get_if<Object>(&v_); }
  Object* object() { return std::get_if<Object>(&v_); }

  // Any number as a double (integers converted); nullopt for other kinds.
  std::optional<double> number() const;

  // Member lookup; nullptr when this is not an object or has no such key.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array,
               Object>
      v_;
};

struct Member {
  std::string key;
  Value value;
};

bool operator==(const Member& a, const Member& b);

inline std::size_t Object::size() const {
  return members_.size();
}
inline bool Object::empty() const {
  return members_.empty();
}
inline void Object::reserve(std::size_t n) {
  members_.reserve(n);
}
inline Object::const_iterator Object::begin() const {
  return members_.begin();
}
inline Object::const_iterator Object::end() const {
  return members_.end();
}
inline Object::iterator Object::begin() {
  return members_.begin();
}
inline Object::iterator Object::end() {
  return members_.end();
}
inline const Member& Object::front() const {
  return members_.front();
}
inline const Member& Object::back() const {
  return members_.back();
}
inline const Member& Object::operator[](std::size_t i) const {
  return members_[i];
}
inline Object::iterator Object::erase(const_iterator at) {
  return members_.erase(at);
}

inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
inline Value::Value(int i) : v_(std::int64_t{i}) {}
inline Value::Value(std::int64_t i) : v_(i) {}
inline Value::Value(std::uint64_t u) : v_(u) {}
inline Value::Value(double d) : v_(d) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(Array a) : v_(std::move(a)) {}
inline Value::Value(Object o) : v_(std::move(o)) {}

// The same as the members find() and set(), for code that reads better with
// the object as an argument.
inline const Value* find(const Object& o, std::string_view key) {
  return o.find(key);
}
inline Value* find(Object& o, std::string_view key) {
  return o.find(key);
}
inline Value& set(Object& o, std::string_view key, Value v) {
  return o.set(key, std::move(v));
}

}  // namespace kelo::json
