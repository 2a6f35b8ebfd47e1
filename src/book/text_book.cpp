// The text opening book: lines of coordinate moves from the initial position, one line per
// opening. Every position a line reaches becomes a book node (in_book 1).
#include <cstdio>
#include <cstring>

#include "book/book.h"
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

}  // namespace

// load_text_book() reads the book at path and adds a node for every position its lines reach
// that the table does not hold yet. A bad or illegal move, or a 401st move in one line, prints
// "#error: line %d, lexem %s" with the number of the move line (comment and blank lines are not
// counted) and drops the rest of that line. The position block, the move budget and search_ply
// are as they were on entry when it returns. A file that cannot be opened changes nothing.
void load_text_book(const char* path) {
  FILE* file = fopen(path, "r");
  if (file == nullptr) return;

  entry_state = position_state;
  const int64_t entry_move_time_cs = move_time_cs;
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
      position_state = start_state;
      search_ply = 0;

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
        if (find_book_node() == nullptr) add_book_node(0, 0, 1);

        if (!more) break;
        cursor++;
      }
    }
  }
  fclose(file);
  position_state = entry_state;
  move_time_cs = entry_move_time_cs;
  search_ply = entry_search_ply;
}
