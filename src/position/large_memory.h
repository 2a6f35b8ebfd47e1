// Memory for the engine's large tables: the transposition tables and the evaluation memo.
#pragma once

#include <cstddef>

// bytes of zeroed memory starting on a 2 MiB boundary, asked for on 2 MiB pages where the kernel
// gives them on request (a probe then rarely misses the address translation cache); nullptr when
// the memory cannot be had. Fresh anonymous pages read as zero and take no memory until written.
// The memory is the program's until it ends or release_large gives it back.
void* allocate_large_zeroed(size_t bytes);

// Gives the whole pages within `bytes` from `p` back to the system; they read as zero after.
void release_pages(void* p, size_t bytes);

// Gives back the whole of a block from allocate_large_zeroed of `bytes` bytes.
void release_large(void* p, size_t bytes);
