// The position's consistency walk and the failure report of the assert macros.
#include "position/check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* position_fault() {
  int32_t count[2][8] = {};
  int32_t mat[2] = {};
  int32_t files[2][8] = {};
  int32_t rows[2][8] = {};
  Bitboard pawns[2] = {}, sides[2] = {}, types[7] = {};
  uint64_t key = 0;
  int kings[2] = {-1, -1};
  for (int s = 0; s < 64; s++) {
    const int t = board_piece[s];
    const int c = board_color[s];
    if (t < NO_PIECE || t > KING) return "board_piece out of range";
    if ((t == NO_PIECE) != (c == EMPTY) || (t == NO_PIECE) != (board_slot[s] == -1)) {
      return "empty marks disagree";
    }
    if (t == NO_PIECE) continue;
    if (c != WHITE && c != BLACK) return "board_color out of range";
    const int slot = board_slot[s];
    if (slot < 0 || slot > 31 || piece_square[slot] != s) return "board_slot";
    if ((slot < 16 ? WHITE : BLACK) != c) return "slot of the wrong side";
    if (slot > piece_list_bounds[c + 2]) return "slot beyond the piece list bounds";
    count[c][t]++;
    mat[c] += piece_value[t];
    if (t == PAWN) {
      files[c][s & 7]++;
      rows[c][s >> 3]++;
      pawns[c] |= (Bitboard)1 << s;
    }
    if (t == KING) kings[c] = s;
    sides[c] |= (Bitboard)1 << s;
    types[t] |= (Bitboard)1 << s;
    key ^= zobrist[c][t][s];
  }
  for (int slot = 0; slot < 32; slot++) {
    const int s = piece_square[slot];
    if (s != -1 && (s < 0 || s > 63 || board_slot[s] != slot)) return "piece_square";
  }
  if (memcmp(count, piece_count, sizeof count) != 0) return "piece_count";
  if (memcmp(mat, material, sizeof mat) != 0) return "material";
  if (memcmp(files, pawn_file_count, sizeof files) != 0) return "pawn_file_count";
  if (memcmp(rows, pawn_rank_count, sizeof rows) != 0) return "pawn_rank_count";
  if (memcmp(pawns, pawn_bb, sizeof pawns) != 0) return "pawn_bb";
  if (memcmp(sides, side_bb, sizeof sides) != 0) return "side_bb";
  if (memcmp(types, type_bb, sizeof types) != 0) return "type_bb";
  // A side whose king has been taken (make_move allows it, the generator never plays it) keeps
  // the square of its king until the capture is taken back.
  for (int c = WHITE; c <= BLACK; c++) {
    const bool king_taken = kings[c] == -1 && piece_count[c][KING] == 0;
    if (kings[c] != king_square[c] && !king_taken) return "king_square";
  }
  if (side_to_move != WHITE && side_to_move != BLACK) return "side_to_move out of range";
  if (side_waiting != 1 - side_to_move) return "side_waiting";
  if ((castle_rights & ~(CASTLE_WQ | CASTLE_WK | CASTLE_BQ | CASTLE_BK)) != 0) {
    return "castle_rights out of range";
  }
  if (game_ply < 0 || game_ply > MAX_GAME_MOVES || game_ply_max < game_ply ||
      game_ply_max > MAX_GAME_MOVES) {
    return "game record bounds";
  }
  const int line_end = game_ply + search_ply;
  if (line_end < 0 || line_end > HISTORY_SIZE) return "search_ply out of range";
  // Null moves of the search line add the a8-pawn key of the side that passed (the game record
  // holds none: a game move is always a real one).
  for (int p = game_ply; p < line_end; p++) {
    if (move_history[p] == NULL_MOVE) key ^= zobrist[(side_to_move + line_end - p) & 1][PAWN][0];
  }
  if (key != hash_key) return "hash_key";
  return nullptr;
}

void assert_failed(const char* file, int line, const char* what) {
  fprintf(stderr, "%s:%d: %s\n", file, line, what);
  fflush(stderr);
  abort();
}
