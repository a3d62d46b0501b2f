// std::bit_cast for the libc++ of older Emscripten releases: Debian's
// Emscripten 3.1.6 ships libc++ 13, which lacks this C++20 function (libc++
// has it from version 14). The WebAssembly build includes this header before
// every source file; with a newer libc++ it adds nothing.
#ifndef KELO_WASM_COMPAT_BIT_CAST_H
#define KELO_WASM_COMPAT_BIT_CAST_H

#ifdef __cplusplus
#include <version>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000 && !defined(__cpp_lib_bit_cast)
namespace std {
// The builtin refuses types of different sizes or not trivially copyable.
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
#endif

#endif
