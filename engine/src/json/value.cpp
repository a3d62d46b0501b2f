#include "json/value.h"

#include <algorithm>

namespace kelo::json {

std::optional<double> Value::number() const {
  switch (kind()) {
    case Kind::Int:
      return static_cast<double>(std::get<std::int64_t>(v_));
    case Kind::Uint:
      return static_cast<double>(std::get<std::uint64_t>(v_));
    case Kind::Double:
      return std::get<double>(v_);
    default:
      return std::nullopt;
  }
}

const Value* Value::find(std::string_view key) const {
  const Object* o = object();
  return o ? json::find(*o, key) : nullptr;
}

bool operator==(const Value& a, const Value& b) {
  return a.v_ == b.v_;
}
bool operator==(const Member& a, const Member& b) {
  return a.key == b.key && a.value == b.value;
}

namespace {
struct KeyLess {
  bool operator()(const Member& m, std::string_view k) const { return std::string_view(m.key) < k; }
};
}  // namespace

const Value* find(const Object& o, std::string_view key) {
  auto it = std::lower_bound(o.begin(), o.end(), key, KeyLess{});
  return (it != o.end() && it->key == key) ? &it->value : nullptr;
}

Value* find(Object& o, std::string_view key) {
  auto it = std::lower_bound(o.begin(), o.end(), key, KeyLess{});
  return (it != o.end() && it->key == key) ? &it->value : nullptr;
}

Value& set(Object& o, std::string_view key, Value v) {
  auto it = std::lower_bound(o.begin(), o.end(), key, KeyLess{});
  if (it != o.end() && it->key == key) {
    it->value = std::move(v);
    return it->value;
  }
  it = o.insert(it, Member{std::string(key), std::move(v)});
  return it->value;
}

void sort_members(Object& o) {
  if (o.size() < 2) return;
  // Answers often arrive with their keys already sorted: check that first.
  // The stable sort keeps the input order of equal keys.
  bool sorted = true;
  for (std::size_t i = 1; i < o.size(); ++i) {
    if (!(o[i - 1].key < o[i].key)) {
      sorted = false;
      break;
    }
  }
  if (sorted) return;
  std::stable_sort(o.begin(), o.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  // Keep the last of each run of equal keys.
  std::size_t out = 0;
  for (std::size_t i = 0; i < o.size(); ++i) {
    if (i + 1 < o.size() && o[i + 1].key == o[i].key) continue;
    if (out != i) o[out] = std::move(o[i]);
    ++out;
  }
  o.erase(o.begin() + static_cast<std::ptrdiff_t>(out), o.end());
}

}  // namespace kelo::json
