// Coordinate move notation: origin and destination square names, and a promotion letter.
#include "position/notation.h"

#include <cstring>

#include "position/check.h"
#include "position/legal_inline.h"

const char* const piece_letter_by_type[7] = {"", "p", "n", "b", "r", "q", "k"};

// Promotion type by lower-case letter - 'b', for the letters b..r: b bishop, n knight, r rook,
// every other letter the queen.
const int32_t promotion_type_by_letter[17] = {
    BISHOP, QUEEN, QUEEN, QUEEN,  QUEEN, QUEEN, QUEEN, QUEEN, QUEEN,  // b c d e f g h i j
    QUEEN,  QUEEN, QUEEN, KNIGHT, QUEEN, QUEEN, QUEEN, ROOK,          // k l m n o p q r
};

int parse_move(const char* text, Move* out) {
  if (text == nullptr || out == nullptr) return 0;
  const size_t length = strlen(text);
  int from = -1, to = -1;
  if (length > 3) {
    from = square_of_name(text);
    to = square_of_name(text + 2);
  }
  if (from < 0 || to < 0) {
    const int home = side_to_move == WHITE ? 60 : 4;
    if (strcmp(text, "o-o") == 0) {
      from = home;
      to = home + 2;
    } else if (strcmp(text, "o-o-o") == 0) {
      from = home;
      to = home - 2;
    } else {
      return 0;
    }
  }

  // The word is the first legal move of the position with these squares. Only the pseudo-legal
  // moves that match are played and tested, which keeps the text book load fast: the legal list
  // keeps generation order, so its first match is the first pseudo-legal match that is legal.
  // The list read below is that of ply 0: the move is one of the game, never of a search line.
  ENGINE_ASSERT(search_ply == 0);
  if (!generate_moves()) return 0;
  Move found = NULL_MOVE;
  for (int i = 0; i < ply_list_start[1]; i++) {
    const Move m = move_list[i];
    if (move_from(m) == from && move_to(m) == to && pseudo_move_is_legal(m)) {
      found = m;
      break;
    }
  }
  if (found == NULL_MOVE) return 0;

  // The list holds the queen promotion first; the letter may name another piece.
  if (is_promotion(found)) {
    int type = QUEEN;
    if (length > 4) {
      char c = text[4];
      if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
      if (c >= 'b' && c <= 'r') type = promotion_type_by_letter[c - 'b'];
    }
    found = (found & ~(Move)0x7000) | ((Move)type << 12);
  }
  *out = found;
  return 1;
}

char* move_text(Move m, char* buf) {
  const char* a = square_name[move_from(m)];
  const char* b = square_name[move_to(m)];
  buf[0] = a[0];
  buf[1] = a[1];
  buf[2] = b[0];
  buf[3] = b[1];
  int n = 4;
  if (is_promotion(m) && move_piece(m) < 7) {
    const char* letter = piece_letter_by_type[move_piece(m)];
    while (*letter != 0) buf[n++] = *letter++;
  }
  buf[n] = 0;
  return buf;
}
