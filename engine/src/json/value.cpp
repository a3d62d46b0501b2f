#include "json/value.h"

#include <algorithm>
#include <iterator>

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
  return o ? o->find(key) : nullptr;
}

bool operator==(const Value& a, const Value& b) {
  return a.v_ == b.v_;
}
bool operator==(const Member& a, const Member& b) {
  return a.key == b.key && a.value == b.value;
}
bool operator==(const Object& a, const Object& b) {
  return a.members_ == b.members_;
}

namespace {

struct KeyLess {
  bool operator()(const Member& m, std::string_view k) const { return std::string_view(m.key) < k; }
};

// The first eight bytes of a key as a number, the first byte highest and
// missing bytes zero: keys whose numbers differ compare as their numbers do.
std::uint64_t key_prefix(const std::string& key) {
  std::uint64_t p = 0;
  const std::size_t n = key.size() < 8 ? key.size() : 8;
  for (std::size_t k = 0; k < n; ++k)
    p |= static_cast<std::uint64_t>(static_cast<unsigned char>(key[k])) << (56 - 8 * k);
  return p;
}

}  // namespace

Object::Object(std::initializer_list<Member> members) : members_(members) {
  sort_and_dedupe();
}

const Value* Object::find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, KeyLess{});
  return (it != members_.end() && it->key == key) ? &it->value : nullptr;
}

Value* Object::find(std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, KeyLess{});
  return (it != members_.end() && it->key == key) ? &it->value : nullptr;
}

Value& Object::set(std::string_view key, Value v) {
  // Objects are mostly built in key order: then the key goes at the end.
  auto it = members_.empty() || std::string_view(members_.back().key) < key
                ? members_.end()
                : std::lower_bound(members_.begin(), members_.end(), key, KeyLess{});
  if (it != members_.end() && it->key == key) {
    it->value = std::move(v);
    return it->value;
  }
  it = members_.insert(it, Member{std::string(key), std::move(v)});
  return it->value;
}

void Object::sort_and_dedupe() {
  Object sorted = gather(members_);
  members_ = std::move(sorted.members_);
}

// Only an order of indices is sorted, so every member is moved once, straight
// to its place.
Object Object::gather(std::span<Member> members) {
  const std::size_t n = members.size();
  Member* m = members.data();
  Object out;
  // Objects are small: their order is found by an insertion sort (stable, so
  // keys given twice keep their input order) on the keys' leading bytes,
  // looking at whole keys only when those are equal.
  struct Entry {
    std::uint64_t prefix;
    std::size_t index;
  };
  constexpr std::size_t kSmall = 64;
  Entry small[kSmall];
  std::vector<Entry> large;
  Entry* order = small;
  if (n > kSmall) {
    large.resize(n);
    order = large.data();
  }
  for (std::size_t k = 0; k < n; ++k) order[k] = Entry{key_prefix(m[k].key), k};
  auto less = [m](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return m[a.index].key < m[b.index].key;
  };
  // Most objects arrive with their keys already in order: check that first.
  bool sorted = true;
  for (std::size_t k = 1; k < n && sorted; ++k) sorted = less(order[k - 1], order[k]);
  if (sorted) {
    out.members_.assign(std::make_move_iterator(m), std::make_move_iterator(m + n));
    return out;
  }
  if (n > kSmall) {
    std::stable_sort(order, order + n, less);
  } else {
    for (std::size_t k = 1; k < n; ++k) {
      const Entry cur = order[k];
      std::size_t j = k;
      for (; j > 0 && less(cur, order[j - 1]); --j) order[j] = order[j - 1];
      order[j] = cur;
    }
  }
  // Of each run of equal keys only the last is kept.
  auto kept = [&](std::size_t k) {
    return k + 1 == n || order[k + 1].prefix != order[k].prefix ||
           m[order[k + 1].index].key != m[order[k].index].key;
  };
  std::size_t count = 0;
  for (std::size_t k = 0; k < n; ++k) count += kept(k) ? 1 : 0;
  out.members_.reserve(count);
  for (std::size_t k = 0; k < n; ++k)
    if (kept(k)) out.members_.push_back(std::move(m[order[k].index]));
  return out;
}

}  // namespace kelo::json
