#include "heap_count.h"

#if defined(__linux__)
#include <features.h> /* defines __GLIBC__ with the GNU C library */
#endif

#if defined(__GLIBC__)
#include <malloc.h>
size_t kelo_heap_in_use(void) {
  struct mallinfo2 info = mallinfo2();
  /* Blocks from the arenas and those mapped on their own (large ones). */
  return info.uordblks + info.hblkhd;
}
#elif defined(__APPLE__)
#include <malloc/malloc.h>
size_t kelo_heap_in_use(void) {
  malloc_statistics_t stats;
  malloc_zone_statistics(NULL, &stats);
  return stats.size_in_use;
}
#else
size_t kelo_heap_in_use(void) {
  return 0;
}
#endif
