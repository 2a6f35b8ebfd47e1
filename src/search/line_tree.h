// The line tree: a trie of the moves that were best along the lines the search followed within
// one think call. It orders the root and the nodes on recorded lines, and holds the result.
#pragma once

#include "position/position.h"

constexpr int LINE_TREE_SIZE = 10000;  // nodes in the pool
constexpr int NO_NODE = -1;            // link to nothing
constexpr int ROOT_LINE_MAX = 80;      // longest principal line stored at the root

struct LineNode {
  int32_t next;   // next node of the same list, NO_NODE at the end
  int32_t child;  // first node of the replies, NO_NODE when none
  uint32_t move;  // move word, never 0
  int32_t depth;  // remaining depth of the node where the move last raised alpha
  int32_t score;  // the score with which it did
};

struct LineTree {
  LineNode* nodes;  // LINE_TREE_SIZE slots, allocated at the first use
  int32_t used;     // slots handed out
  int32_t root;     // first node of the root list
};
extern LineTree line_tree;

// Allocates the pool on the first call. Returns 0 when the memory cannot be had.
int tree_allocate();
// Empties the tree (no node in use, root list empty).
void tree_clear();
// Builds the root list from move_list[first .. last], keeping the list's order.
void tree_seed(int first, int last);
// First node of the list of the current search node, or NO_NODE.
int tree_locate();
// Notes at the current search node that move m raised alpha to v with `depth` left.
void tree_record(Move m, int v, int depth);
// Stores a new principal line of the root (pv[0] is the root move, ended by 0).
void rebuild_root_line(const Move* pv, int v, int depth);
// Front node of the root list (NO_NODE when empty), and the chain of first children from it:
// writes up to max moves into out and returns how many.
int tree_front();
int tree_chain(Move* out, int max);
