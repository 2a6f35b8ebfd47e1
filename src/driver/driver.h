// The engine driver: start-up, the command loop, the engine's replies and time allotment, score
// tracking with the learning trigger and resignation, and the event log.
//
// Everything here is plain process-wide data. The command loop reads one line at a time and
// dispatches on its first token; a search runs only inside the handler of an opponent move or of
// "go", and the next line is read only when that handler is done.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>

#include "position/position.h"
#include "search/search.h"

// ---- Start-up and files -------------------------------------------------------------------

constexpr int EXE_DIR_SIZE = PATH_MAX;    // exe_dir holds the longest path the system opens
constexpr int FILE_PATH_SIZE = PATH_MAX;  // and so does each file path
constexpr int COMMAND_LINE_SIZE = 1024; // the command line buffer
constexpr int LINE_READ_LIMIT = 1023;   // bytes given to the line reader, terminator included

extern char exe_dir[EXE_DIR_SIZE];                // directory of the executable with its separator, or ""
extern char text_book_path[FILE_PATH_SIZE];       // exe_dir + "Lorvan.bk"
extern char learned_book_path[FILE_PATH_SIZE];    // exe_dir + "learnch_p_100.dat"
extern char log_path[FILE_PATH_SIZE];             // exe_dir + "velmora.log"
extern char command_line[COMMAND_LINE_SIZE];      // the input line being handled

extern const char* const ABOUT_FILE_NAME;  // "readme_2_11", in the working directory
extern const char* const ABOUT_BANNER;     // the five banner lines written into the about file
extern const int32_t ABOUT_FILE_SUM;       // what about_file_sum yields for the banner file

// Byte sum of a file read one byte at a time until end-of-file, the final end-of-file value -1
// included. Returns 0 when the file cannot be opened or is no regular file (a FIFO or a device
// would never end), 1 with the sum in *sum otherwise.
int about_file_sum(const char* path, int32_t* sum);

// Checks the about file in the working directory and rewrites it with the banner (printing
// "write new about-info") when it is missing or altered. A file that cannot be written is skipped.
void check_about_file();

// Sets exe_dir from the path by which the program was started: everything up to and including
// the last backslash, or else the last slash, or nothing. A missing path gives the empty prefix,
// so the files are looked for by their bare names; so does a directory longer than the system's
// longest path, with a "#" line on standard error.
void set_exe_dir(const char* program_path);

// Forms the three file paths from exe_dir. A path longer than the system's longest path falls
// back to the bare file name, with a "#" line on standard error (one in the whole run).
void form_file_paths();

// Start-up from the precomputed tables through the start position: the position's tables and
// hash keys (prepare_position_tables), the two transposition tables, the piece-square tables and
// the start position. Returns 0 (after a message on standard error) when a transposition table
// cannot be allocated, 1 otherwise.
int prepare_engine();

// The whole process: start-up in order, the feature lines, the command loop, the learned book
// written on the way out. Returns the exit status.
int engine_main(int argc, char** argv);

// ---- Command loop -------------------------------------------------------------------------

// Tokeniser over one command line: splits at the given delimiters, writing a NUL over the
// delimiter that ends each token (like strtok, but with its cursor in the open).
struct Tokenizer {
  char* next;  // where the next search starts, nullptr once the line is used up
};
char* next_token(Tokenizer* tok, const char* delimiters);

// Handles one input line (which it may modify). Returns 1 when the line asks to quit.
int execute_command(char* line);

// Reads and handles lines from `input` until "quit" or end of input. Does not save the book.
void run_command_loop(FILE* input);

// ---- Replies and time allotment -----------------------------------------------------------

extern int32_t force_mode;           // opponent moves are recorded without a reply while on
extern SearchResult search_result;   // result of the last think of "go" or of a reply
// Budget set by the last "st" with an argument since "new", 0 when none: while it is set, "time"
// gives that budget less one second (at least one second) instead of sharing out the clock.
extern int64_t st_budget_cs;

// Parses a decimal integer as the time commands do: optional sign, then leading digits; no
// digits give 0. Values beyond the 32-bit range are clamped to it.
int32_t parse_clamped_int32(const char* text);

// Adds a legal move to the game record: make_move, search_ply 0, game_ply + 1, game_ply_max,
// and the book node of the new position in book_path. The caller checks game_ply <= 399 first.
void play_game_move(Move move);

// Writes "move <text><suffix>" for a move and its score into buf (at least 256 bytes).
void format_move_line(Move move, int32_t score, char* buf);

// Handlers. Each returns 1 when it handled the line and 0 to fall through to the later rows.
// `argument` is the next token of the line, or nullptr.
int handle_st(const char* argument);
int handle_time(const char* argument);
int handle_score();
int handle_undo();
int handle_redo();
int handle_deb();
int handle_opponent_move(Move move);
int handle_go();

// The fixed test position of "deb".
extern const char* const DEB_FEN;

// ---- Score tracking, learning trigger and resignation -------------------------------------

extern int32_t bad_score_count;  // consecutive tracked replies scoring below -49 and no better
extern int32_t last_score;       // score of the last recorded reply
extern int32_t last_side;        // side the engine played in the last recorded reply
extern int32_t last_ply;         // game_ply right after the last recorded reply

extern const char* const ENGINE_SELF_NAME;  // "Copperwren", the name in console lines

// Looks at the score of the engine's reply just played for `side` (game_ply already counts it):
// may apply the learning update to the book nodes of the game, print the resignation lines and
// append lines to the event log.
void track_reply_score(int side, int score);

// Appends one formatted line to the event log; the file is opened and closed for each line and
// a log that cannot be opened drops the line.
void append_log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
