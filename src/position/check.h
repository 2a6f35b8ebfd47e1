// Consistency checks: the walk that recomputes every derived form of the position from the
// mailbox board, and the engine's assert macros. Builds made with VELMORA_CHECKS defined (the
// sanitizer and fuzz builds) run the checks; in every other build the macros are empty.
#pragma once

#include "position/position.h"

// Recomputes the piece list links, counters, material, pawn counts, bitboards, king squares and
// hash key from board_piece and board_color, and checks the ranges of the side, the game record
// and the castling rights. Returns a description of the first disagreement, or nullptr when the
// position is consistent.
const char* position_fault();

// Prints "file:line: what" on standard error and aborts.
[[noreturn]] void assert_failed(const char* file, int line, const char* what);

#ifdef VELMORA_CHECKS
#define ENGINE_ASSERT(condition) \
  ((condition) ? (void)0 : assert_failed(__FILE__, __LINE__, #condition))
#define ASSERT_POSITION_OK()                                                           \
  do {                                                                                 \
    const char* position_fault_found = position_fault();                               \
    if (position_fault_found) assert_failed(__FILE__, __LINE__, position_fault_found); \
  } while (0)
#else
#define ENGINE_ASSERT(condition) ((void)0)
#define ASSERT_POSITION_OK() ((void)0)
#endif
