// The generator behind the hash keys, the keys themselves and the start position's state.
#include <cstdlib>

#include "test_support.h"

TEST(Random, FirstDrawsOfTheUnseededGenerator) {
  rand_seed(1);
  const int32_t expected[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793};
  for (int32_t e : expected) EXPECT_EQ(rand_next(), e);
}

#ifdef __GLIBC__
// The platform's own generator is the reference the keys were defined by.
TEST(Random, MatchesThePlatformGenerator) {
  const unsigned seeds[] = {1, 0, 2, 12345, 0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFFu};
  for (unsigned seed : seeds) {
    srand(seed);
    rand_seed(seed);
    for (int i = 0; i < 4000; i++)
      ASSERT_EQ(rand_next(), rand()) << "seed " << seed << " draw " << i;
  }
}
#endif

TEST(Hash, KeysAndStartPosition) {
  init_position_tables();
  EXPECT_EQ(zobrist[0][1][0], 0x0D77D50390895C51ull);
  for (int side = 0; side < 2; side++)
    for (int sq_ = 0; sq_ < 64; sq_++) {
      EXPECT_EQ(zobrist[side][0][sq_], 0u);
      EXPECT_EQ(zobrist[side][7][sq_], 0u);
    }
  set_position(START_FEN);
  EXPECT_EQ(hash_key, 0x5CB63596BF225270ull);

  // The side to move is not part of the key.
  set_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -");
  EXPECT_EQ(hash_key, 0x5CB63596BF225270ull);
}

TEST(Hash, KeysAreDrawnInOrder) {
  // Drawing both sides again from a fresh generator reproduces the table.
  init_position_tables();
  uint64_t saved[2][8][64];
  memcpy(saved, zobrist, sizeof saved);
  rand_seed(1);
  draw_zobrist_keys(0);
  draw_zobrist_keys(1);
  EXPECT_EQ(memcmp(saved, zobrist, sizeof saved), 0);
  // Side 1's first key is the 1921st to 1925th draw.
  rand_seed(1);
  for (int i = 0; i < 1920; i++) rand_next();
  uint64_t r[5];
  for (uint64_t& x : r) x = (uint64_t)rand_next();
  EXPECT_EQ(zobrist[1][1][0], (r[0] << 60) ^ (r[1] << 45) ^ (r[2] << 30) ^ (r[3] << 15) ^ r[4]);
}

TEST(Position, StartPositionState) {
  set_position(START_FEN);
  EXPECT_EQ(piece_list_bounds[0], 0);
  EXPECT_EQ(piece_list_bounds[1], 16);
  EXPECT_EQ(piece_list_bounds[2], 15);
  EXPECT_EQ(piece_list_bounds[3], 31);
  EXPECT_EQ(material[0], 1004410);
  EXPECT_EQ(material[1], 1004410);
  EXPECT_EQ(castle_rights, 15);
  EXPECT_EQ(ep_square, 0);
  EXPECT_EQ(castled[0] + castled[1] + game_ply + search_ply, 0);
  EXPECT_EQ(side_to_move, WHITE);
  EXPECT_EQ(side_waiting, BLACK);
  EXPECT_STREQ(position_fault(), nullptr);

  // Slots: per side pawns, knights, bishops, rooks, queen, king, from the own back rank forward.
  const char* white[16] = {"a2", "b2", "c2", "d2", "e2", "f2", "g2", "h2",
                           "b1", "g1", "c1", "f1", "a1", "h1", "d1", "e1"};
  const char* black[16] = {"a7", "b7", "c7", "d7", "e7", "f7", "g7", "h7",
                           "b8", "g8", "c8", "f8", "a8", "h8", "d8", "e8"};
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(piece_square[i], sq(white[i])) << "slot " << i;
    EXPECT_EQ(piece_square[16 + i], sq(black[i])) << "slot " << 16 + i;
  }
  int visits = 0;
  for (int slot = 0; slot < 32; slot++)
    for (int s = 0; s < 64; s++) {
      visits += visit_count[slot][s];
      if (visit_count[slot][s] != 0) {
        EXPECT_EQ(piece_square[slot], s);
      }
    }
  EXPECT_EQ(visits, 32);
}
