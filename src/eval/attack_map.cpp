// Attack maps: for each side and square, how many men attack it and of which kinds.

#include "eval/attack_map.h"

#include <cstring>

#include "position/tables.h"

uint32_t attack_map[2][64];

const uint32_t attack_bit[7] = {0, ATTACKED_BY_PAWN, ATTACKED_BY_KNIGHT, ATTACKED_BY_BISHOP,
                                ATTACKED_BY_ROOK, ATTACKED_BY_QUEEN, ATTACKED_BY_KING};

const int32_t order_value[7] = {0, 1, 3, 3, 5, 10, 20};

static inline bool is_slider(int type) { return ((56 >> type) & 1) != 0; }

// Records one attack of a man of kind `bit` on sq.
static inline void add_attack(uint32_t* map, int sq, uint32_t bit) {
  map[sq] = (map[sq] + 1) | bit;
}

// Walks one ray of a slider standing at x88 `from`. The first man met is attacked and stops the
// ray, unless it is a slider of the same side moving along this line: then the ray goes on behind
// it as an x-ray, adding to the count only, up to and including the next man.
static void walk_slider_ray(int side, int from_sq, int from, int step, uint32_t bit) {
  uint32_t* map = attack_map[side];
  int v = from + step;
  for (; (v & 0x88) == 0; v += step) {
    int q = from_x88(v);
    add_attack(map, q, bit);
    if (board_color[q] == EMPTY) continue;
    int qt = board_piece[q];
    if (board_color[q] != side || !is_slider(qt)) return;
    int delta = to_x88(q) - to_x88(from_sq) + 119;
    if ((attack_kinds_by_delta[delta] & (1 << qt)) == 0) return;
    break;
  }
  if ((v & 0x88) != 0) return;
  // X-ray behind the own slider.
  for (v += step; (v & 0x88) == 0; v += step) {
    int q = from_x88(v);
    map[q] += 1;
    if (board_color[q] != EMPTY) return;
  }
}

void build_attack_maps() {
  std::memset(attack_map, 0, sizeof attack_map);
  for (int s = 0; s < 2; s++) {
    uint32_t* map = attack_map[s];
    for (int slot = piece_list_bounds[s]; slot <= piece_list_bounds[s + 2]; slot++) {
      int sq = piece_square[slot];
      if (sq < 0) continue;
      int t = board_piece[sq];
      int x = to_x88(sq);
      uint32_t bit = attack_bit[t];
      if (t == PAWN) {
        int left = s == WHITE ? x - 17 : x + 15;
        int right = s == WHITE ? x - 15 : x + 17;
        if ((left & 0x88) == 0) add_attack(map, from_x88(left), bit);
        if ((right & 0x88) == 0) add_attack(map, from_x88(right), bit);
      } else if (t == KNIGHT || t == KING) {
        for (int d = dir_first[t]; d <= dir_last[t]; d++) {
          int v = x + dir_steps[d];
          if ((v & 0x88) == 0) add_attack(map, from_x88(v), bit);
        }
      } else {
        for (int d = dir_first[t]; d <= dir_last[t]; d++) walk_slider_ray(s, sq, x, dir_steps[d], bit);
      }
    }
  }
}

int piece_mobility(int sq, int t, int side) {
  int enemy = 1 - side;
  int free_squares = 0;
  int bonus = 0;
  int x = to_x88(sq);
  for (int d = dir_first[t]; d <= dir_last[t]; d++) {
    int step = dir_steps[d];
    int v = x + step;
    // Free squares up to the first man.
    while ((v & 0x88) == 0 && board_color[from_x88(v)] == EMPTY) {
      free_squares++;
      v += step;
    }
    if ((v & 0x88) != 0) continue;
    int q = from_x88(v);
    if (board_piece[q] == PAWN || board_piece[q] == KING) continue;
    // Look through the knight, bishop, rook or queen on q to the next man.
    for (v += step; (v & 0x88) == 0 && board_color[from_x88(v)] == EMPTY; v += step) {
    }
    if ((v & 0x88) != 0) continue;
    int q2 = from_x88(v);
    if (board_color[q2] != enemy) continue;
    int t2 = board_piece[q2];
    if (order_value[t2] > order_value[t] || attack_map[enemy][q2] == 0) bonus += t2 == KING ? 8 : 6;
  }
  if (free_squares == 0) return bonus - 3;
  if (free_squares <= 2) return bonus + 1;
  return bonus + 3;
}
