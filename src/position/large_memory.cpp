/*
 * Maps anonymous memory and returns an aligned address inside it.
 */
#include "position/large_memory.h"

#include <cstdint>

#include <sys/mman.h>

void* allocate_large_zeroed(size_t bytes) {
  const size_t page = (size_t)1 << 21;
  // The extra page leaves room for the rounding below, which skips at most page - 1 bytes.
  void* p = mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  char* start = (char*)(((uintptr_t)p + page - 1) & ~(uintptr_t)(page - 1));
#if defined(MADV_HUGEPAGE)
  madvise(start, bytes, MADV_HUGEPAGE);
#endif
  return start;
}
