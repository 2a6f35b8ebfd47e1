// Memory for the engine's large tables: the transposition tables and the evaluation memo.
#pragma once

#include <cstddef>

// bytes of zeroed memory starting on a 2 MiB boundary, asked for on 2 MiB pages where the kernel
// gives them on request (a probe then rarely misses the address translation cache); nullptr when
// the memory cannot be had. Fresh anonymous pages read as zero and take no memory until written.
// The memory is the program's until it ends.
void* allocate_large_zeroed(size_t bytes);
