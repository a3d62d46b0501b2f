// The text a Writer writes into: one block of the C heap with a cursor. Short
// pieces (separators, keys, numbers) are written straight into room reserved
// ahead, with no call per piece, and a finished text can be handed to the host
// as it is (the host frees it with free(), through kelo_free_string), so that
// a large event is never copied once more to be returned.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

namespace kelo::json {

class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  Buffer& operator=(Buffer&& o) noexcept {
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
  ~Buffer() { std::free(data_); }

  const char* data() const { return data_ == nullptr ? "" : data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data(), size_}; }
  std::string str() const { return std::string(view()); }
  char back() const { return data_[size_ - 1]; }

  void clear() { size_ = 0; }
  void pop_back() { --size_; }
  // Gives the block back to the heap.
  void reset() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }
  // Room for at least n bytes in all; throws std::bad_alloc when the heap is
  // exhausted, and then holds what it held before.
  void reserve(std::size_t n) {
    if (n > capacity_) grow_to(n);
  }

  // At least n writable bytes after the text; returns where they begin. What
  // is written there becomes part of the text with end_at().
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow_to(size_ + n);
    return data_ + size_;
  }
  // The text now ends at `end`, a place inside the last room() given.
  void end_at(const char* end) { size_ = static_cast<std::size_t>(end - data_); }

  Buffer& append(const char* p, std::size_t n) {
    if (n == 0) return *this;
    std::memcpy(room(n), p, n);
    size_ += n;
    return *this;
  }
  Buffer& append(std::string_view s) { return append(s.data(), s.size()); }
  void push_back(char c) {
    *room(1) = c;
    ++size_;
  }
  Buffer& operator+=(std::string_view s) { return append(s); }
  Buffer& operator+=(char c) {
    push_back(c);
    return *this;
  }

  // Hands the text over as a NUL-terminated block and starts empty, without
  // storage: the block it was written in, given back down to the text's size
  // when `fit` is set or no byte is left for the NUL. nullptr (and the text
  // kept) when the heap cannot give even that.
  char* release(bool fit = true) {
    char* block = data_;
    if (fit || size_ == capacity_) {
      block = static_cast<char*>(std::realloc(data_, size_ + 1));
      if (block == nullptr) return nullptr;
    }
    block[size_] = '\0';
    data_ = nullptr;
    size_ = capacity_ = 0;
    return block;
  }

 private:
  void grow_to(std::size_t needed) {
    // No block can be larger than the largest difference of two pointers.
    constexpr auto kLargest = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
    if (needed < size_ || needed > kLargest) throw std::bad_alloc();  // or the size wrapped
    std::size_t grow = capacity_ < 4096 ? 4096 : capacity_ + capacity_ / 2;
    if (grow > kLargest) grow = needed;
    const std::size_t capacity = needed > grow ? needed : grow;
    char* grown = static_cast<char*>(std::realloc(data_, capacity));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = grown;
    capacity_ = capacity;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kelo::json
