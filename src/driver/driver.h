// The engine driver: start-up, the XBoard front end (its command loop, its replies and its
// time commands), the UCI front end's entry, score tracking with the learning trigger and
// resignation, and the event log. What both front ends share is the session core
// (driver/session.h).
//
// Everything here is plain process-wide data. A front end reads one line at a time and
// dispatches on its first token; a search runs only inside the handler of a command that asks
// for one, and the next line is read only when that handler is done.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>

#include "driver/session.h"
#include "position/position.h"
#include "search/search.h"

// ---- Start-up and files -------------------------------------------------------------------

constexpr int EXE_DIR_SIZE = PATH_MAX;    // exe_dir holds the longest path the system opens
constexpr int FILE_PATH_SIZE = PATH_MAX;  // and so does each file path
constexpr int COMMAND_LINE_SIZE = 1024;   // the command line buffer
constexpr int LINE_READ_LIMIT = 1023;     // bytes given to the line reader, terminator included

extern char exe_dir[EXE_DIR_SIZE];  // directory of the executable with its separator, or ""
extern char text_book_path[FILE_PATH_SIZE];     // exe_dir + "Lorvan.bk"
extern char learned_book_path[FILE_PATH_SIZE];  // exe_dir + "learnch_p_100.dat"
extern char log_path[FILE_PATH_SIZE];           // exe_dir + "velmora.log"
extern char command_line[COMMAND_LINE_SIZE];    // the input line being handled

extern const char* const ABOUT_FILE_NAME;  // "readme_2_11", in the working directory
extern const char* const ABOUT_BANNER;     // the five banner lines written into the about file
extern const int32_t ABOUT_FILE_SUM;       // what about_file_sum yields for the banner file

// Byte sum of a file read one byte at a time until end-of-file, the final end-of-file value -1
// included. Returns 0 when the file cannot be opened or is no regular file (a FIFO or a device
// would never end), 1 with the sum in *sum otherwise.
int about_file_sum(const char* path, int32_t* sum);

// Checks the about file in the working directory and rewrites it with the banner (printing
// "write new about-info" on about_notice, standard output unless the protocol has no such line)
// when it is missing or altered. A file that cannot be written is skipped. The command loop
// calls it once the first line has named the protocol.
void check_about_file();
extern FILE* about_notice;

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

// The benchmark: its positions searched by the classic or the strong search (SEARCH_CLASSIC,
// SEARCH_STRONG, the latter with its network) or by the strong search with the hand-written
// evaluation (BENCH_STRONG_HANDWRITTEN: a signature of the strong search's own code, whatever
// network is built in) to a fixed depth (2..MAX_DEPTH), with a report on `report` that ends in
// "signature N" and "N nodes X nps"; *signature (unless null) gets N. Prepares the engine
// itself. Returns the exit status. The depths when none is given:
constexpr int BENCH_STRONG_HANDWRITTEN = 2;
constexpr int BENCH_CLASSIC_DEPTH = 8;
constexpr int BENCH_STRONG_DEPTH = 14;
int run_bench(int depth, int mode, FILE* report, uint64_t* signature);

// "bench [depth] [classic|strong|strong-handwritten]": the words after "bench" on a command
// line (classic and the mode's depth unless given), the report on standard output. Returns the
// exit status.
int bench_command(int argc, char** argv);

// The whole process: start-up in order, the command loop (which greets the GUI in its protocol
// once the first line has come), the learned book written on the way out. Returns the exit
// status.
int engine_main(int argc, char** argv);

// ---- The XBoard front end -----------------------------------------------------------------

// Tokeniser over one command line: splits at the given delimiters, writing a NUL over the
// delimiter that ends each token (like strtok, but with its cursor in the open).
struct Tokenizer {
  char* next;  // where the next search starts, nullptr once the line is used up
};
char* next_token(Tokenizer* tok, const char* delimiters);

// Handles one input line (which it may modify). Returns 1 when the line asks to quit.
int execute_command(char* line);

// Reads and handles the lines of descriptor `fd` until "quit" or end of input, analysing in
// between while analysis mode is on; hands the session to the UCI front end when the first
// line is "uci". Does not save the book.
void run_command_loop(int fd);

// The feature lines of the XBoard protocol: every feature the engine speaks and its options
// (the session's option table), then "feature done=1".
const char* feature_lines();
extern const char* const ENGINE_NAME;  // "Velmora" and the version, as the GUIs show it

// The UCI front end, taken for the rest of the session when the first command is "uci" (given
// as first_line). Returns at "quit" or at the end of input.
void run_uci_loop(char* first_line);

// Protocol state.
extern int32_t post_mode;   // thinking lines are printed while on ("post", "nopost")
extern int32_t analyzing;   // analysis mode ("analyze" ... "exit")
extern int32_t force_mode;  // opponent moves are recorded without a reply while on
extern int32_t depth_cap;   // "sd": the deepest iteration of the game's searches, 0 = none

// ---- XBoard's time commands ---------------------------------------------------------------

// The limits of the next search of a game as the time commands leave them. A search takes
// them, and its hard stop and clock share go with it: the next search keeps only the time.
extern SearchLimits next_search_limits;

// Budget set by the last "st" with an argument, 0 when none: while it is set, "time" gives that
// budget less one second (at least one second) instead of sharing out the clock. "level" and a
// bare "st" end it; "new" does not.
extern int64_t st_budget_cs;

// The time control of the last "level": moves per period (0: the whole game), the base time and
// the increment. level_known is 0 until a "level" arrives, and again after "st".
extern int32_t level_known;
extern int32_t level_moves;
extern int64_t level_base_ms;
extern int64_t level_inc_ms;
// The engine's clock from the last "time" (or the base of the last "level"), -1 when none.
extern int64_t engine_clock_cs;

// Budget of a search when no time control was given at all: "st", "level" and "time" never came
// (some GUIs send none of them and run a short clock of their own).
constexpr int64_t NO_CLOCK_BUDGET_CS = 100;

// Sets the next search's limits from the time control in force and the engine's clock: after
// "new", "setboard" and "level", which do not bring a clock reading of their own.
void apply_time_control();

// Parses "level MPS BASE INC": BASE in minutes or minutes:seconds, INC in seconds with an
// optional fraction. Returns 0 (nothing changed) when MPS or BASE is missing.
int handle_level(const char* moves, const char* base, const char* increment);
// The time rule under "level": the clock in centiseconds shared over the moves to go by the
// clock rule (share_clock) for the search mode in force.
void share_level_clock(int64_t clock_cs);
// The same at the start of a search, from the clock of the last "time": the moves to go are
// counted once the opponent's move is on the board. Does nothing without a "level".
void share_level_clock_now();

// Parses a decimal integer as the time commands do: optional sign, then leading digits; no
// digits give 0. Values beyond the 32-bit range are clamped to it.
int32_t parse_clamped_int32(const char* text);

// Writes "move <text>" for a move into buf (at least 256 bytes).
void format_move_line(Move move, char* buf);

// After the engine's move: the result line the protocol asks for when the side now to move has
// no legal move ("1-0 {White mates}", "0-1 {Black mates}", "1/2-1/2 {Stalemate}"), or "".
const char* game_end_line();

// Converts a search score to the protocol's: mate in N moves as 100000 + N, mated in N moves as
// -100000 - N, every other score as it is.
int protocol_score(int score);

// The thinking line of the root's front node without its newline, into buf (at least
// THINKING_LINE_SIZE bytes): depth, the score and the time given (in the protocol's units),
// nodes, and the line, at most THINKING_MOVES_MAX moves and no more than the iteration's depth.
constexpr int THINKING_LINE_SIZE = 256;
constexpr int THINKING_MOVES_MAX = 14;
void format_thinking(char* buf, int score, int32_t time_cs);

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

// XBoard's pondering: "hard" turns it on, "easy" off (off at start). After each move of its
// own in a game the engine plays the reply its line expects and searches the position after it,
// with no end of its own, until a line comes: the expected move (a hit) makes it a search under
// the clock, counted from its start, that answers as a search after that move would; any other
// move, and every line that ends a search ("?", "force", "new", "quit" ...) or "easy", ends it
// without a move, the expected reply is taken back, and the line is handled as if the engine
// had not pondered. "time" and "otim" are taken in meanwhile, and "ping" answered at once.
extern int32_t ponder_enabled;
// Whether a ponder search is waiting for the opponent's move (the input policy asks).
bool ponder_waiting();
// The decision on a line during a ponder search that waits (see InputPolicy).
InputVerdict ponder_input_verdict(const char* word);

// The fixed test position of "deb".
extern const char* const DEB_FEN;

// ---- Score tracking, learning trigger and resignation -------------------------------------

extern int32_t bad_score_count;  // consecutive tracked replies scoring below -49 and no better
extern int32_t last_score;       // score of the last recorded reply
extern int32_t last_side;        // side the engine played in the last recorded reply
extern int32_t last_ply;         // game_ply right after the last recorded reply

extern const char* const ENGINE_SELF_NAME;  // "Copperwren", the name in console lines
// Whether the warning and resignation lines are printed (a protocol without resignation has the
// GUI adjudicate); the tracking and its log lines go on either way. 1 by default.
extern int32_t resignation_lines;

// Looks at the score of the engine's reply just played for `side` (game_ply already counts it):
// may apply the learning update to the book nodes of the game, print the resignation lines and
// append lines to the event log. Returns 1 when the engine resigned with this reply, which is
// then not to be played.
int track_reply_score(int side, int score);

// Appends one formatted line to the event log; the file is opened and closed for each line and
// a log that cannot be opened drops the line.
void append_log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
