// The text opening book: lines of coordinate moves from the initial position, one line per
// opening. Every position a line reaches becomes a book node (in_book 1).
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "book/regular_file.h"
#include "position/check.h"
#include "position/fen.h"
#include "position/makemove.h"
#include "position/notation.h"

namespace {

// Characters that separate the moves of a line. Tabs and carriage returns are not among them.
const char* const MOVE_DELIMITERS = " !?#,;\n";

// Each line goes through a 65536-byte buffer and is read with a limit of 65534 bytes (terminator
// included); a longer line is split and its rest read as a further line.
constexpr int LINE_BUFFER_SIZE = 65536;
constexpr int LINE_READ_LIMIT = 65534;

char line_buffer[LINE_BUFFER_SIZE];
// The position block as found on entry, and as set up for the initial position.
PositionState entry_state;
PositionState start_state;

bool is_delimiter(char c) { return c != '\0' && strchr(MOVE_DELIMITERS, c) != nullptr; }

// Puts the position block back to start_state after a line that played `plies` moves. A line
// changes only the fields before the histories, the history entries of its plies and of the one
// after them (where the legality test of a refused move leaves its undo record), and the visit
// counts of the squares its men arrived on; copying back just those is much cheaper than copying
// the whole block for every line.
void restore_start_state(int plies) {
  PositionState& st = position_state;
  for (int k = 0; k < plies; k++) {
    const int to = move_to(move_history_of(st)[k]);
    for (int slot = 0; slot < 32; slot++)
      visit_count_of(st)[slot][to] = visit_count_of(start_state)[slot][to];
  }
  memcpy(&st, &start_state, POSITION_HISTORY_OFFSET);
  const size_t n = (size_t)(plies + 1 < HISTORY_SIZE ? plies + 1 : HISTORY_SIZE);
  memcpy(move_history_of(st), move_history_of(start_state), n * sizeof move_history_of(st)[0]);
  memcpy(key_history_of(st), key_history_of(start_state), n * sizeof key_history_of(st)[0]);
  memcpy(undo_stack_of(st), undo_stack_of(start_state), n * sizeof undo_stack_of(st)[0]);
}

}  // namespace

// load_text_book() reads the book at path and adds a node for every position its lines reach
// that the table does not hold yet. A bad or illegal move, or a move past the game record's
// MAX_GAME_MOVES plies in one line, prints
// "#error: line %d, lexem %s" with the number of the move line (comment and blank lines are not
// counted) and drops the rest of that line. The position block and search_ply
// are as they were on entry when it returns. A file that cannot be opened, or that is no regular
// file, changes nothing. Returns false when a read error or a node that memory could not hold
// left positions out.
bool load_text_book(const char* path) {
  FILE* file = open_regular_file_for_reading(path, "r");
  if (file == nullptr) return true;
  bool complete = true;

  entry_state = position_state;
  const int32_t entry_search_ply = search_ply;
  if (read_fen(START_FEN)) {
    start_state = position_state;
    int32_t move_line = 0;
    while (fgets(line_buffer, LINE_READ_LIMIT, file) != nullptr) {
      // Comment and blank lines are skipped without being counted.
      const char* p = line_buffer;
      while (*p == ' ') p++;
      if (*p == '#' || *p == '\n' || *p == '\0') continue;
      move_line++;

      // Every move line starts from the initial position with an empty game record.
      restore_start_state(game_ply);
      search_ply = 0;
      ASSERT_POSITION_OK();

      char* cursor = line_buffer;
      while (true) {
        while (is_delimiter(*cursor)) cursor++;
        if (*cursor == '\0') break;
        char* token = cursor;
        while (*cursor != '\0' && !is_delimiter(*cursor)) cursor++;
        bool more = *cursor != '\0';
        *cursor = '\0';

        Move move = NULL_MOVE;
        if (game_ply > MAX_GAME_MOVES - 1 || !parse_move(token, &move)) {
          printf("#error: line %d, lexem %s\n", move_line, token);
          break;
        }
        make_move(move);
        game_ply++;
        game_ply_max = game_ply;
        search_ply = 0;
        if (find_book_node() == nullptr && add_book_node(0, 0, 1) == nullptr) complete = false;

        if (!more) break;
        cursor++;
      }
    }
  }
  if (ferror(file)) complete = false;
  fclose(file);
  position_state = entry_state;
  search_ply = entry_search_ply;
  return complete;
}
