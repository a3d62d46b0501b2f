/* Bytes of heap in use in this process, for the tests and the benchmark of
 * the Swift package (0 where the C library gives no count). */
#ifndef KELO_HEAP_COUNT_H
#define KELO_HEAP_COUNT_H
#include <stddef.h>
size_t kelo_heap_in_use(void);
#endif
