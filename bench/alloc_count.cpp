// Replaces the C allocation functions with counting wrappers around the C
// library's own allocator. Live bytes are measured with the allocator's usable
// size of each block, on allocation and on release alike, so the figure is
// what the blocks really occupy (rounding included) and stays consistent.
#include "alloc_count.h"

#include <malloc.h>

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace kelo::bench {

namespace {

std::uint64_t g_allocations = 0;
std::int64_t g_live = 0;
std::int64_t g_peak = 0;

inline void* counted(void* p) {
  if (p != nullptr) {
    ++g_allocations;
    g_live += static_cast<std::int64_t>(malloc_usable_size(p));
    if (g_live > g_peak) g_peak = g_live;
  }
  return p;
}

inline void released(void* p) {
  if (p != nullptr) g_live -= static_cast<std::int64_t>(malloc_usable_size(p));
}

}  // namespace

HeapCounts heap_counts() {
  return HeapCounts{g_allocations, g_live, g_peak};
}

void reset_peak() {
  g_peak = g_live;
}

}  // namespace kelo::bench

using kelo::bench::counted;
using kelo::bench::released;

extern "C" {

void* malloc(std::size_t size) {
  return counted(__libc_malloc(size));
}

void* calloc(std::size_t n, std::size_t size) {
  return counted(__libc_calloc(n, size));
}

void* realloc(void* p, std::size_t size) {
  released(p);
  void* q = __libc_realloc(p, size);
  if (q == nullptr && size != 0 && p != nullptr) {
    // The old block is still there.
    kelo::bench::g_live += static_cast<std::int64_t>(malloc_usable_size(p));
    return nullptr;
  }
  return counted(q);
}

void free(void* p) {
  released(p);
  __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = counted(__libc_memalign(alignment, size));
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"
