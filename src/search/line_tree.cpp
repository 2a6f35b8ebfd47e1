// The line tree: a pool of nodes linked into lists of moves, one list per position on a
// recorded line. Lists are short, so finding a move scans from the front.
#include "search/line_tree.h"

#include <cstdlib>

LineTree line_tree = {nullptr, 0, NO_NODE};

int tree_allocate() {
  if (line_tree.nodes == nullptr) {
    line_tree.nodes = static_cast<LineNode*>(malloc(sizeof(LineNode) * LINE_TREE_SIZE));
    tree_clear();
  }
  return line_tree.nodes != nullptr;
}

void tree_clear() {
  line_tree.used = 0;
  line_tree.root = NO_NODE;
}

// Index of the node of move m in the list starting at node head, or NO_NODE.
static int find_in_list(int head, Move m) {
  for (int n = head; n != NO_NODE; n = line_tree.nodes[n].next) {
    if (line_tree.nodes[n].move == m) return n;
  }
  return NO_NODE;
}

// Unlinks node n from the list at *head and puts it first (nothing when it is first already).
static void move_to_front(int32_t* head, int n) {
  if (*head == n) return;
  int prev = *head;
  while (prev != NO_NODE && line_tree.nodes[prev].next != n) prev = line_tree.nodes[prev].next;
  if (prev == NO_NODE) return;  // not in this list
  line_tree.nodes[prev].next = line_tree.nodes[n].next;
  line_tree.nodes[n].next = *head;
  *head = n;
}

// Adds a node at the front of the list at *head; NO_NODE when the pool is full.
static int add_node(int32_t* head, Move m, int score, int depth) {
  if (line_tree.nodes == nullptr || line_tree.used >= LINE_TREE_SIZE) return NO_NODE;
  int n = line_tree.used++;
  LineNode& node = line_tree.nodes[n];
  node.move = m;
  node.score = score;
  node.depth = depth;
  node.child = NO_NODE;
  node.next = *head;
  *head = n;
  return n;
}

void tree_seed(int first, int last) {
  for (int i = last; i >= first; i--) add_node(&line_tree.root, move_list[i], 0, 0);
}

// The head link of the current search node's list, found by following the moves of the search
// line from the root; nullptr when a move of the line is not in the tree.
static int32_t* current_list_head() {
  if (line_tree.nodes == nullptr) return nullptr;
  int32_t* head = &line_tree.root;
  for (int p = 0; p < search_ply; p++) {
    int n = find_in_list(*head, move_history[game_ply + p]);
    if (n == NO_NODE) return nullptr;
    head = &line_tree.nodes[n].child;
  }
  return head;
}

int tree_locate() {
  int32_t* head = current_list_head();
  return head == nullptr ? NO_NODE : *head;
}

void tree_record(Move m, int v, int depth) {
  int32_t* head = current_list_head();
  if (head == nullptr) return;
  int n = find_in_list(*head, m);
  if (n != NO_NODE) {
    move_to_front(head, n);
    line_tree.nodes[n].score = v;
    line_tree.nodes[n].depth = depth;
  } else {
    add_node(head, m, v, depth);
  }
}

void rebuild_root_line(const Move* pv, int v, int depth) {
  if (line_tree.nodes == nullptr) return;
  int32_t* head = &line_tree.root;
  for (int k = 0; k < ROOT_LINE_MAX && pv[k] != 0; k++) {
    int n = find_in_list(*head, pv[k]);
    if (n != NO_NODE) {
      move_to_front(head, n);
    } else {
      n = add_node(head, pv[k], v, depth - k);
      if (n == NO_NODE) return;  // pool full: the rest of the line is not stored
    }
    line_tree.nodes[n].score = v;
    line_tree.nodes[n].depth = depth - k;
    head = &line_tree.nodes[n].child;
  }
}

int tree_front() { return line_tree.nodes == nullptr ? NO_NODE : line_tree.root; }

int tree_chain(Move* out, int max) {
  int count = 0;
  for (int n = tree_front(); n != NO_NODE && count < max; n = line_tree.nodes[n].child) {
    out[count++] = line_tree.nodes[n].move;
  }
  return count;
}
