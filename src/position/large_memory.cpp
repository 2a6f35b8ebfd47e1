/*
 * Maps more address space than asked, trims it to an aligned block, and later gives back some
 * pages or all.
 */
#include "position/large_memory.h"

#include <cstdint>

#include <sys/mman.h>

void* allocate_large_zeroed(size_t bytes) {
  const size_t page = (size_t)1 << 21;
  // mmap aligns only to small pages; the extra 2 MiB leaves room to move the start up.
  void* p = mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  char* start = (char*)(((uintptr_t)p + page - 1) & ~(uintptr_t)(page - 1));
  // Only the aligned block stays mapped: the slack before and after it goes back at once.
  const size_t small_page = 4096;
  // munmap needs a page-aligned address, so 5000 bytes keep 8192.
  char* end = start + ((bytes + small_page - 1) & ~(small_page - 1));
  char* mapped_end = (char*)p + bytes + page;
  if (start > (char*)p) munmap(p, (size_t)(start - (char*)p));
  if (mapped_end > end) munmap(end, (size_t)(mapped_end - end));
#if defined(MADV_HUGEPAGE)
  madvise(start, bytes, MADV_HUGEPAGE);
#endif
  return start;
}

void release_pages(void* p, size_t bytes) {
  const uintptr_t page = 4096;
  // Rounds inward so partly covered pages keep their data: 10000 bytes from address 4100 drop only
  // 8192 to 12287.
  const uintptr_t first = ((uintptr_t)p + page - 1) & ~(page - 1);
  const uintptr_t last = ((uintptr_t)p + bytes) & ~(page - 1);
  if (last > first) madvise((void*)first, last - first, MADV_DONTNEED);
}

void release_large(void* p, size_t bytes) { munmap(p, bytes); }
