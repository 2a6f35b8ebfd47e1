// The strong search's helper threads (a lazy parallel search).
//
// With more than one thread, the thread that calls think (the main thread) wakes the helpers as
// its strong search starts: each copies the root position and the root list, and runs its own
// iterative deepening over the same root, odd helpers a ply ahead of the main thread, on its own
// copy of everything a search writes (the position block, the move lists, the killers, the
// history, the network's accumulators: the thread_local globals) and over the one shared table.
// The main thread alone decides the move, prints, reads the input and the clock; when its search
// ends it stops the helpers at once and waits until every one is parked again. The classic
// search never uses them. Helpers are made when the count is set, never during a search.
#pragma once

#include <cstdint>

#include "position/position.h"

// Most threads of the strong search the engine takes (helpers plus the main thread).
constexpr int MAX_SEARCH_THREADS = 256;

// The name a helper thread gives itself (what ps and /proc show of it).
constexpr const char* HELPER_THREAD_NAME = "search helper";

// Threads of the strong search in use, 1 (the default: the main thread alone) ..
// threads_most().
extern int search_threads;

// Whether the running thread is a helper (false for the main thread and any other).
extern thread_local bool thread_is_helper THREAD_CONSTANT_INIT;

// The most threads the Threads option and "cores" take: the processors the machine has
// (at least 1, at most MAX_SEARCH_THREADS).
int threads_most();

// Sets the thread count (clamped to 1 .. threads_most()): helpers are made or ended, so that
// count - 1 are parked. Returns the count in use, lower than asked where a helper could not be
// made. Never during a search.
int threads_set_count(int count);

// Called by the strong search of the main thread once its tables are ready: the helpers start on
// the root list move_list[0 .. n - 1] of the current position, up to max_depth.
void threads_start_helpers(int n, int max_depth);

// Stops the helpers and waits until every one is parked. Returns the nodes they searched.
uint64_t threads_stop_helpers();

// The nodes of the running search so far, every thread's (the helpers' as they last published
// them, at most 4096 behind each); after the search, node_count, which then holds them all.
uint64_t search_nodes();

// A helper's clock poll: true when its search must stop.
bool helper_poll();
