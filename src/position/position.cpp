// The engine's one position, the shared move lists, the constant tables that go with the
// position, the pseudo-random generator and the Zobrist keys.
#include "position/position.h"

// The position block. Zero at process start; read_fen fills it.
thread_local PositionState position_state{};

// Distance of the current position from the search root; 0 between commands.
thread_local int32_t search_ply;
// ply_list_start[p] .. ply_list_start[p + 1] - 1 is the move list of search ply p in move_list.
thread_local int32_t ply_list_start[MAX_PLY];
// The move lists of all search plies, one after another, and their ordering scores.
thread_local uint32_t move_list[MOVE_LIST_SIZE];
thread_local int32_t move_score[MOVE_LIST_SIZE];

// Budget of the next search in centiseconds.

// Values of the men by type; the king's value keeps it inside every material sum.
const int32_t piece_value[7] = {0, 100, 350, 360, 540, 1110, 1000000};
// Square step of a pawn move: white pawns run toward rank 8 (row 0), black toward rank 1.
const int32_t pawn_step[2] = {-8, 8};
// Row on which each side's pawns promote, and the row they start on.
const int32_t promotion_row[2] = {0, 7};
const int32_t pawn_start_row[2] = {6, 1};

const char* const square_name[64] = {
    "a8", "b8", "c8", "d8", "e8", "f8", "g8", "h8",  //
    "a7", "b7", "c7", "d7", "e7", "f7", "g7", "h7",  //
    "a6", "b6", "c6", "d6", "e6", "f6", "g6", "h6",  //
    "a5", "b5", "c5", "d5", "e5", "f5", "g5", "h5",  //
    "a4", "b4", "c4", "d4", "e4", "f4", "g4", "h4",  //
    "a3", "b3", "c3", "d3", "e3", "f3", "g3", "h3",  //
    "a2", "b2", "c2", "d2", "e2", "f2", "g2", "h2",  //
    "a1", "b1", "c1", "d1", "e1", "f1", "g1", "h1",
};

int square_of_name(const char* text) {
  for (int sq = 0; sq < 64; sq++) {
    if (text[0] == square_name[sq][0] && text[1] == square_name[sq][1]) return sq;
  }
  return -1;
}

// Zobrist keys [side][type][square]. Types 1..6 are drawn at start-up; 0 and 7 stay 0.
uint64_t zobrist[2][8][64];

// The additive-feedback generator. Each new word is the sum (mod 2^32) of the words 31 and 3
// places back; a ring of 34 words holds everything that is still needed.
constexpr int RAND_RING = 34;
static uint32_t rand_ring[RAND_RING];
static int rand_pos;  // index of the next word to produce, modulo RAND_RING
static bool rand_ready;

static uint32_t rand_step() {
  const uint32_t word = rand_ring[(rand_pos + RAND_RING - 31) % RAND_RING] +
                        rand_ring[(rand_pos + RAND_RING - 3) % RAND_RING];
  rand_ring[rand_pos] = word;
  rand_pos = (rand_pos + 1) % RAND_RING;
  return word;
}

// Seeds the generator. Seed 0 behaves as seed 1, as the classic library does.
void rand_seed(uint32_t seed) {
  int32_t word = (int32_t)(seed == 0 ? 1u : seed);
  rand_ring[0] = (uint32_t)word;
  // Words 1..30: the minimal-standard multiplicative sequence, in Schrage's form so that the
  // product never overflows 32 bits.
  for (int i = 1; i < 31; i++) {
    const int32_t hi = word / 127773;
    const int32_t lo = word % 127773;
    word = 16807 * lo - 2836 * hi;
    if (word < 0) word += 2147483647;
    rand_ring[i] = (uint32_t)word;
  }
  // Words 31..33 repeat words 0..2.
  for (int i = 31; i < 34; i++) rand_ring[i] = rand_ring[i - 31];
  rand_pos = 34 % RAND_RING;
  // Words 34..343 are produced and thrown away; the first draw is word 344.
  for (int i = 34; i < 344; i++) rand_step();
  rand_ready = true;
}

// Next draw, 0 .. 2^31 - 1.
int32_t rand_next() {
  if (!rand_ready) rand_seed(1);
  return (int32_t)(rand_step() >> 1);
}

// Draws the keys of one side: for type 1..6 and square 0..63, five draws folded into 64 bits.
void draw_zobrist_keys(int side) {
  for (int type = PAWN; type <= KING; type++) {
    for (int sq = 0; sq < 64; sq++) {
      const uint64_t r1 = (uint64_t)rand_next();
      const uint64_t r2 = (uint64_t)rand_next();
      const uint64_t r3 = (uint64_t)rand_next();
      const uint64_t r4 = (uint64_t)rand_next();
      const uint64_t r5 = (uint64_t)rand_next();
      zobrist[side][type][sq] = (r1 << 60) ^ (r2 << 45) ^ (r3 << 30) ^ (r4 << 15) ^ r5;
    }
  }
}
