// Text that grows in one block of the C heap, so that it can be handed to the
// host as it is, without a copy: the host frees it with free() (through
// kelo_free_string). The journal keeps its lines this way, so that taking a
// long journal needs no second block of its size.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace kelo {

class HeapText {
 public:
  HeapText() = default;
  HeapText(const HeapText&) = delete;
  HeapText& operator=(const HeapText&) = delete;
  HeapText(HeapText&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  HeapText& operator=(HeapText&& o) noexcept {
    if (this != &o) {
      std::free(data_);
      data_ = o.data_;
      size_ = o.size_;
      capacity_ = o.capacity_;
      o.data_ = nullptr;
      o.size_ = o.capacity_ = 0;
    }
    return *this;
  }
  ~HeapText() { std::free(data_); }

  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_ == nullptr ? "" : data_, size_}; }

  // Appends the bytes; throws std::bad_alloc when the heap is exhausted, and
  // then holds what it held before.
  void append(std::string_view s) {
    reserve(size_ + s.size());
    if (!s.empty()) std::memcpy(data_ + size_, s.data(), s.size());
    size_ += s.size();
  }
  void push_back(char c) { append(std::string_view(&c, 1)); }

  // Hands the text over as a NUL-terminated block and starts empty again;
  // nullptr (and the text kept) when not even the terminating byte fits.
  char* release() {
    if (size_ + 1 > capacity_) {
      char* grown = static_cast<char*>(std::realloc(data_, size_ + 1));
      if (grown == nullptr) return nullptr;
      data_ = grown;
      capacity_ = size_ + 1;
    }
    data_[size_] = '\0';
    char* out = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return out;
  }

 private:
  void reserve(std::size_t needed) {
    if (needed <= capacity_) return;
    std::size_t grow = capacity_ < 4096 ? 4096 : capacity_ + capacity_ / 2;
    std::size_t capacity = needed > grow ? needed : grow;
    char* grown = static_cast<char*>(std::realloc(data_, capacity));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = grown;
    capacity_ = capacity;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kelo
