// Attack maps: for each side and square, how many men attack it and of which kinds.

#include "eval/attack_map.h"

#include <cstring>

#include "position/tables.h"

uint32_t attack_map[2][64];

const uint32_t attack_bit[7] = {0, ATTACKED_BY_PAWN, ATTACKED_BY_KNIGHT, ATTACKED_BY_BISHOP,
                                ATTACKED_BY_ROOK, ATTACKED_BY_QUEEN, ATTACKED_BY_KING};

const int32_t order_value[7] = {0, 1, 3, 3, 5, 10, 20};

// Types (bit t) of the own sliders an x-ray passes through, by step index: rooks and queens on
// the straight steps 0-3, bishops and queens on the diagonal steps 4-7.
static const uint32_t line_movers[8] = {
    (1u << ROOK) | (1u << QUEEN),   (1u << ROOK) | (1u << QUEEN),   (1u << ROOK) | (1u << QUEEN),
    (1u << ROOK) | (1u << QUEEN),   (1u << BISHOP) | (1u << QUEEN), (1u << BISHOP) | (1u << QUEEN),
    (1u << BISHOP) | (1u << QUEEN), (1u << BISHOP) | (1u << QUEEN)};

// Records one attack of a man of kind `bit` on sq.
static inline void add_attack(uint32_t* map, int sq, uint32_t bit) {
  map[sq] = (map[sq] + 1) | bit;
}

// Walks one ray (step index k, the squares of ray_squares) of a slider. The first man met is
// attacked and stops the ray, unless it is a slider of the same side moving along this line: then
// the ray goes on behind it as an x-ray, adding to the count only, up to and including the next man.
static inline void walk_slider_ray(uint32_t* map, int side, const int8_t* ray, int k, uint32_t bit) {
  int i = 0;
  for (; ray[i] >= 0; i++) {
    const int q = ray[i];
    add_attack(map, q, bit);
    if (board_color[q] == EMPTY) continue;
    if (board_color[q] != side || ((line_movers[k] >> board_piece[q]) & 1) == 0) return;
    break;
  }
  if (ray[i] < 0) return;
  // X-ray behind the own slider.
  for (i++; ray[i] >= 0; i++) {
    const int q = ray[i];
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
      const int t = board_piece[sq];
      const uint32_t bit = attack_bit[t];
      if (t == PAWN || t == KNIGHT || t == KING) {
        // One square per step; a pawn's two capture steps are entry `s` of the step ranges.
        for (const int8_t* q = step_squares[t == PAWN ? s : t][sq]; *q >= 0; q++)
          add_attack(map, *q, bit);
      } else {
        const int8_t(*rays)[8] = ray_squares[sq];
        for (int d = dir_first[t]; d <= dir_last[t]; d++) walk_slider_ray(map, s, rays[d], d, bit);
      }
    }
  }
}

int piece_mobility(int sq, int t, int side) {
  int enemy = 1 - side;
  int free_squares = 0;
  int bonus = 0;
  for (int d = dir_first[t]; d <= dir_last[t]; d++) {
    const int8_t* ray = ray_squares[sq][d];
    int i = 0;
    // Free squares up to the first man.
    while (ray[i] >= 0 && board_color[ray[i]] == EMPTY) {
      free_squares++;
      i++;
    }
    if (ray[i] < 0) continue;
    int q = ray[i];
    if (board_piece[q] == PAWN || board_piece[q] == KING) continue;
    // Look through the knight, bishop, rook or queen on q to the next man.
    for (i++; ray[i] >= 0 && board_color[ray[i]] == EMPTY; i++) {
    }
    if (ray[i] < 0) continue;
    int q2 = ray[i];
    if (board_color[q2] != enemy) continue;
    int t2 = board_piece[q2];
    if (order_value[t2] > order_value[t] || attack_map[enemy][q2] == 0) bonus += t2 == KING ? 8 : 6;
  }
  if (free_squares == 0) return bonus - 3;
  if (free_squares <= 2) return bonus + 1;
  return bonus + 3;
}
