// A value or a short error text: how readers report what they could not read.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace kelo {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T v) : v_(std::move(v)) {}
  static Result failure(std::string error) {
    Result r;
    r.error_ = std::move(error);
    return r;
  }

  bool ok() const { return v_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() { return *v_; }
  const T& value() const { return *v_; }
  T& operator*() { return *v_; }
  const T& operator*() const { return *v_; }
  T* operator->() { return &*v_; }
  const T* operator->() const { return &*v_; }
  const std::string& error() const { return error_; }

 private:
  Result() = default;
  std::optional<T> v_;
  std::string error_;
};

}  // namespace kelo
