// Position text: set-up from a FEN-like text, and the engine's own identity text of a position.
#include "position/fen.h"

#include <cstring>

#include "position/check.h"

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// Letters of the men by side and type, as the writer prints them.
const char piece_letter[2][8] = {" PNBRQK", " pnbrqk"};

// The reader's character table, searched in this order: colour, type and how far the square
// index advances. Digits skip empty squares; the slash is only a separator for the eye.
constexpr int FEN_CHARS = 21;
static const char fen_char[FEN_CHARS] = {'p', 'n', 'b', 'r', 'q', 'k', 'P', 'N', 'B', 'R', 'Q',
                                         'K', '1', '2', '3', '4', '5', '6', '7', '8', '/'};
static const int fen_color[FEN_CHARS] = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
static const int fen_type[FEN_CHARS] = {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5,
                                        6, 0, 0, 0, 0, 0, 0, 0, 0, 0};
static const int fen_advance[FEN_CHARS] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                           1, 1, 2, 3, 4, 5, 6, 7, 8, 0};

// Longest text the reader accepts: its working buffer holds 263 characters and the terminator.
constexpr int FEN_TEXT_MAX = 263;

// The position is built here and copied over the live block only when the text is accepted, so
// a refusal leaves the live block exactly as it was.
static PositionState fen_scratch;

// Splits the working buffer into tokens at spaces and newlines, like strtok.
static char* next_token(char** cursor) {
  char* p = *cursor;
  while (*p == ' ' || *p == '\n') p++;
  if (*p == 0) {
    *cursor = p;
    return nullptr;
  }
  char* start = p;
  while (*p != 0 && *p != ' ' && *p != '\n') p++;
  if (*p != 0) *p++ = 0;
  *cursor = p;
  return start;
}

// Reads the text into fen_scratch. Returns 1 when the text is acceptable.
static int build_from_text(const char* text) {
  PositionState& st = fen_scratch;

  // Set-up starts from the cleared block: empty squares, no slots, white to move.
  memset(&st, 0, sizeof st);
  for (int sq = 0; sq < 64; sq++) {
    board_color_of(st)[sq] = EMPTY;
    board_slot_of(st)[sq] = -1;
  }
  for (int s = 0; s < 32; s++) piece_square_of(st)[s] = -1;
  side_waiting_of(st) = 1;

  // Working copy of the text; a longer text is refused rather than cut.
  char buffer[FEN_TEXT_MAX + 1];
  const size_t length = strnlen(text, FEN_TEXT_MAX + 1);
  if (length > (size_t)FEN_TEXT_MAX) return 0;
  memcpy(buffer, text, length);
  buffer[length] = 0;
  char* cursor = buffer;

  // Board token: the men are placed in one run of squares from a8 to h1.
  const char* token = next_token(&cursor);
  if (token == nullptr) return 0;
  int grid[2][64];
  memset(grid, 0, sizeof grid);
  int index = 0;
  for (const char* c = token; *c != 0; c++) {
    int k = 0;
    while (k < FEN_CHARS && fen_char[k] != *c) k++;
    if (k == FEN_CHARS) return 0;
    const int type = fen_type[k];
    if (type != NO_PIECE) {
      if (index > 63) return 0;  // a man beyond h1
      const int color = fen_color[k];
      // A pawn on its promotion row would step off the board.
      if (type == PAWN && (index >> 3) == promotion_row[color]) return 0;
      grid[color][index] = type;
    }
    index += fen_advance[k];
  }

  // Slots: per side pawns first, then knights, bishops, rooks, queens and the king, each type
  // from the side's own back rank forward. bounds[2] and [3] count the next free slot meanwhile.
  piece_list_bounds_of(st)[1] = 16;
  piece_list_bounds_of(st)[3] = 16;
  uint64_t key = 0;
  for (int side = 0; side < 2; side++) {
    for (int type = PAWN; type <= KING; type++) {
      for (int r = 0; r < 8; r++) {
        const int row = side == WHITE ? 7 - r : r;
        for (int file = 0; file < 8; file++) {
          const int sq = row * 8 + file;
          if (grid[side][sq] != type) continue;
          const int slot = piece_list_bounds_of(st)[side + 2];
          if (slot >= 16 * (side + 1)) return 0;  // more than 16 men
          piece_count_of(st)[side][type]++;
          material_of(st)[side] += piece_value[type];
          board_piece_of(st)[sq] = type;
          board_color_of(st)[sq] = side;
          board_slot_of(st)[sq] = slot;
          piece_square_of(st)[slot] = sq;
          if (type == PAWN) {
            pawn_file_count_of(st)[side][file]++;
            pawn_rank_count_of(st)[side][row]++;
            pawn_bb_of(st)[side] |= (Bitboard)1 << sq;
          } else if (type == KING) {
            king_square_of(st)[side] = sq;
          }
          side_bb_of(st)[side] |= (Bitboard)1 << sq;
          type_bb_of(st)[type] |= (Bitboard)1 << sq;
          piece_list_bounds_of(st)[side + 2] = slot + 1;
          key ^= zobrist[side][type][sq];
          visit_count_of(st)[slot][sq] = 1;
        }
      }
    }
  }
  piece_list_bounds_of(st)[2]--;
  piece_list_bounds_of(st)[3]--;
  hash_key_of(st) = key;
  if (piece_count_of(st)[WHITE][KING] != 1 || piece_count_of(st)[BLACK][KING] != 1) return 0;

  // Side to move; "-" leaves white to move.
  token = next_token(&cursor);
  if (token == nullptr) return 1;
  if (token[1] != 0) return 0;
  if (token[0] == 'w') {
    side_to_move_of(st) = WHITE;
    side_waiting_of(st) = BLACK;
  } else if (token[0] == 'b') {
    side_to_move_of(st) = BLACK;
    side_waiting_of(st) = WHITE;
  } else if (token[0] != '-') {
    return 0;
  }

  // Castling rights, letters in any order and repeated at will; they are not checked against
  // the men. The token is read where it lies in the working buffer, whatever its length.
  token = next_token(&cursor);
  if (token == nullptr) return 1;
  if (strcmp(token, "-") != 0) {
    for (const char* c = token; *c != 0; c++) {
      switch (*c) {
        case 'K': castle_rights_of(st) |= CASTLE_WK; break;
        case 'Q': castle_rights_of(st) |= CASTLE_WQ; break;
        case 'k': castle_rights_of(st) |= CASTLE_BK; break;
        case 'q': castle_rights_of(st) |= CASTLE_BQ; break;
        default: return 0;
      }
    }
  }

  // En-passant target: named by the token's first two characters, on the row the side to
  // move captures onto, behind an enemy pawn that can just have made a double step.
  token = next_token(&cursor);
  if (token == nullptr || strcmp(token, "-") == 0) return 1;
  const int target = token[1] == 0 ? -1 : square_of_name(token);
  if (target < 0) return 0;
  if ((target >> 3) != (side_to_move_of(st) == WHITE ? 2 : 5)) return 0;
  const int d = pawn_step[side_to_move_of(st)];
  const int pawn_sq = target - d;
  if (board_piece_of(st)[pawn_sq] != PAWN || board_color_of(st)[pawn_sq] != side_waiting_of(st))
    return 0;
  if (board_color_of(st)[target] != EMPTY || board_color_of(st)[target + d] != EMPTY) return 0;
  ep_square_of(st) = target;
  return 1;
}

int read_fen(const char* text) {
  if (text == nullptr) return 0;
  if (!build_from_text(text)) return 0;
  position_state = fen_scratch;
  ASSERT_POSITION_OK();
  return 1;
}

void write_fen(char* buf) {
  char* p = buf;

  // Board, rank 8 to rank 1, runs of empty squares as digits.
  for (int row = 0; row < 8; row++) {
    int run = 0;
    for (int file = 0; file < 8; file++) {
      const int sq = row * 8 + file;
      if (board_color[sq] == EMPTY) {
        run++;
        continue;
      }
      if (run > 0) *p++ = (char)('0' + run);
      run = 0;
      *p++ = piece_letter[board_color[sq]][board_piece[sq]];
    }
    if (run > 0) *p++ = (char)('0' + run);
    if (row < 7) *p++ = '/';
  }

  *p++ = ' ';
  *p++ = side_to_move == WHITE ? 'w' : 'b';

  // Castling: Q, K, q, k, each only with the right, the king at home and the rook in its corner.
  *p++ = ' ';
  char* castle_start = p;
  struct CastleLetter {
    int right, side, king_sq, rook_sq;
    char letter;
  };
  static const CastleLetter letters[4] = {
      {CASTLE_WQ, WHITE, 60, 56, 'Q'},
      {CASTLE_WK, WHITE, 60, 63, 'K'},
      {CASTLE_BQ, BLACK, 4, 0, 'q'},
      {CASTLE_BK, BLACK, 4, 7, 'k'},
  };
  for (const CastleLetter& c : letters) {
    if ((castle_rights & c.right) == 0) continue;
    if (board_piece[c.king_sq] != KING || board_color[c.king_sq] != c.side) continue;
    if (board_piece[c.rook_sq] != ROOK || board_color[c.rook_sq] != c.side) continue;
    *p++ = c.letter;
  }
  if (p == castle_start) *p++ = '-';

  // The last field names the square beside the origin of a pawn that has just moved, on the side
  // of the mover's own back rank; it is this engine's own marker, not a standard target square.
  *p++ = ' ';
  const int ply = game_ply + search_ply;
  const char* marker = "-";
  if (ply > 0 && ply <= HISTORY_SIZE) {
    const Move last = move_history[ply - 1];
    if (move_piece(last) == PAWN) {
      const int sq = move_from(last) + pawn_step[side_to_move];
      if (sq >= 0 && sq < 64) marker = square_name[sq];
    }
  }
  while (*marker != 0) *p++ = *marker++;

  // Trailing dashes and spaces go.
  while (p > buf && (p[-1] == '-' || p[-1] == ' ')) p--;
  *p = 0;
}
