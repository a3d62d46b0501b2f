// Heap accounting for the benchmark executables: the C allocation functions
// are replaced in the executable (and so for the library it loads, and for
// operator new, which allocates through malloc), counting every allocation and
// the bytes live on the heap. The counters are plain globals of the benchmark
// executable; the benchmarks run on one thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelo::bench {

struct HeapCounts {
  std::uint64_t allocations = 0;  // malloc, calloc, realloc and aligned allocations
  std::int64_t live_bytes = 0;    // usable bytes of the blocks not yet freed
  std::int64_t peak_bytes = 0;    // the largest live_bytes since the last reset_peak()
};

HeapCounts heap_counts();
// Starts a new peak from the bytes live now.
void reset_peak();

}  // namespace kelo::bench
