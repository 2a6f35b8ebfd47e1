// The engine's search: root driver, alpha-beta and quiescence searches.
//
// think() runs an iterative-deepening principal variation search on the one global position
// within the limits the front end hands it (search/limits.h). The classic search measures time
// by the time of day in whole seconds times 100 (centiseconds that advance in steps of 100), the
// hard stop and the strong search by a monotonic millisecond clock; both are polled every 4096
// nodes. Nothing but the limits, the front end's look at its input (search_interrupted) and a
// terminating signal (stop_requested) stops a search.
#pragma once

#include <csignal>

#include "position/position.h"
#include "search/limits.h"

// Result of think: [0] score, [1] depth, [2] elapsed centiseconds, from [3] on the principal
// line of at most RESULT_LINE_MOVES moves ended by 0 (a full line puts the 0 in [10]), [12] the
// best move; [11] is not written.
constexpr int RESULT_LINE_MOVES = 7;
typedef uint32_t SearchResult[13];
static_assert(3 + RESULT_LINE_MOVES < 12, "the line and its ending 0 stay clear of the best move");

// Score bounds and landmarks, from the view of the side to move.
constexpr int SCORE_INFINITE = 1000000;   // widest window; 1000000 - ply: the king can be taken
constexpr int SCORE_MATED = 999999;       // ply - 999999: the side to move is checkmated
constexpr int SCORE_MATE_BOUND = 999900;  // beyond +-999900 a score is a mate score
constexpr int SCORE_MATE_IN_ONE = SCORE_MATED - 1;  // the root move mates at once
constexpr int MAX_DEPTH = 90;                       // deepest iteration of think

// Ply caps: a node beyond MAX_SEARCH_PLY returns its static score; the principal line is copied
// from a child up to PV_LAST_PLY; quiesce gives a side in check a one-ply evasion search up to
// EVASION_SEARCH_PLY.
constexpr int MAX_SEARCH_PLY = 96;
constexpr int PV_LAST_PLY = MAX_SEARCH_PLY - 1;
constexpr int EVASION_SEARCH_PLY = 19;
static_assert(MAX_SEARCH_PLY + 2 <= MAX_PLY, "a node just past the cap still has its ply entries");

// Worst case of one ply's capture list: 16 men with 8 captures each (a pawn has at most 6).
constexpr int MAX_PLY_CAPTURES = 128;

extern thread_local uint64_t node_count
    THREAD_CONSTANT_INIT;  // nodes of the current search (search and quiescence alike)
extern thread_local int64_t now_cs THREAD_CONSTANT_INIT;  // clock at the last poll, centiseconds
extern thread_local int64_t search_start_cs
    THREAD_CONSTANT_INIT;  // clock when think started, centiseconds
extern thread_local int64_t search_deadline_ms
    THREAD_CONSTANT_INIT;  // clock_ms at which the search stops at the latest, 0 = none
extern thread_local uint64_t search_node_limit
    THREAD_CONSTANT_INIT;  // node count at which the search stops, 0 = none
extern thread_local int search_seldepth
    THREAD_CONSTANT_INIT;  // the deepest ply the current search has reached
// The classic search's budget in centiseconds of the running search, made by think from its
// limits (classic_budget_cs); the whole-second clock counts it.
extern thread_local int64_t move_time_cs THREAD_CONSTANT_INIT;
extern thread_local int time_up
    THREAD_CONSTANT_INIT;  // set once the budget is spent; every search call then returns 0
extern thread_local int root_depth THREAD_CONSTANT_INIT;  // depth of the current iteration
// Fixed depth for benchmarks, 0 = none. When set, think deepens to this depth (at least 2)
// and the clock never stops the search. No protocol command sets it.
extern int search_depth_limit;

// Set (to 1) by the driver's handler of a terminating signal: the running search stops at its
// next clock poll as if its time were up. Nothing else writes it.
extern volatile std::sig_atomic_t stop_requested;

// Asked at every clock poll of a search (every 4096 nodes) when set: true when the search must
// end now, as if its time were up. The driver installs it to look at the input that arrived
// during the search; the search does not know what the input means. nullptr: never asked.
extern thread_local bool (*search_interrupted)() THREAD_CONSTANT_INIT;

// Called for every new best line of the root (after the line tree holds it) when set; the
// front end formats and prints it in its protocol's words. nullptr (the default): nothing is
// printed.
extern thread_local void (*thinking_output)() THREAD_CONSTANT_INIT;

// When set, think looks at the position without playing in it (analysis): it picks no book
// move, stores no result in the book table, and searches a lone legal move too, so that its
// line is shown. 0 by default.
extern int analysis_search;

// Switches of the book for testers who need games independent of each other: whether think may
// pick a book move, and whether it stores its result in the book table. 1 by default.
extern int book_moves_allowed;
extern int search_results_stored;

// When the current search started, on the monotonic clock in milliseconds, and where the root
// stands in the current iteration: how many root moves it has taken up and the one it searches.
extern thread_local int64_t search_start_ms THREAD_CONSTANT_INIT;
extern thread_local int root_moves_taken THREAD_CONSTANT_INIT;
extern thread_local Move root_move_searched THREAD_CONSTANT_INIT;

// The clock: time of day in whole seconds times 100.
int64_t clock_cs();
// A monotonic clock in milliseconds, for the hard limit.
int64_t clock_ms();
// Reads the clock (every 4096 nodes). True when the search must stop.
bool clock_poll();
// Counts a node and polls the clock every 4096 nodes. True when the search must stop.
inline bool clock_stop() {
  node_count++;
  if (search_ply > search_seldepth) search_seldepth = search_ply;
  if ((node_count & 4095) == 0) return clock_poll();
  return time_up != 0;
}

// Chooses a move for the side to move within `limits`. Returns 1 with result[12] set, or 0, with
// the result untouched, when the side to move has no legal move or could take the enemy king.
int think(const SearchLimits& limits, uint32_t* result);

// Called for each further line of a search with MultiPV (limits.multipv above 1), after the
// best line of an iteration: its number k (2 ..), score, depth and moves (ended by 0). The front
// end prints it; nullptr: nothing is printed.
extern void (*extra_line_output)(int k, int score, int depth, const Move* line);

// The further lines of the iteration of `depth` just completed over the root list
// move_list[0 .. n - 1] (limits.multipv above 1): each searched with the full window over the
// root moves not yet first in a line. Leaves the root list and the line tree as it found them.
void search_extra_lines(int n, int depth, int multipv);

// Gives the running search new time and node limits, counted from its start (a ponder search
// that becomes a search under the clock): its deadline, node limit and budget. think takes its
// limits the same way when it starts.
void change_search_limits(const SearchLimits& limits);

// Whether a score proves a mate in mate_moves moves or less (never when mate_moves is 0): the
// end of a search that looks for one ("go mate N").
bool mate_proven(int score, int mate_moves);

// Book reply among the root moves move_list[0 .. n - 1]: one of the replies whose positions are
// in the opening book with the lowest learning counter, chosen at random; 0 when there is none
// or when the only book reply has a counter above 3.
Move pick_book_reply(int n);

// Negamax alpha-beta search of the current position with `depth` plies left. `pv` (at least 97
// entries, indexed by search ply) receives the principal line when the score is inside the
// window. `follow_tree` marks nodes on a line of the line tree; `from_quiescence` marks the
// check-evasion nodes started by quiesce. Leaves the position as it found it.
int search(int alpha, int beta, int depth, int in_check, Move* pv, int follow_tree,
           int from_quiescence);

// Quiescence search: stands pat on the static score and tries captures and promotions.
int quiesce(int alpha, int beta);
// The same for a caller that knows whether the side to move is in check: in_check 1 or 0, or -1
// to have it tested.
int quiesce_in_check_known(int alpha, int beta, int in_check);

// Writes the captures and promotions of the side to move as the list of the current ply (the
// quiescence order), with room for MAX_PLY_CAPTURES moves. Returns 0, with an empty list, when
// the enemy king can be taken. Its reference is generate_captures_reference (search/reference.h).
int generate_captures();
