// The session core under both front ends: the engine's options in one table, the game record
// and its updates, the engine's reply (search, play, score tracking with learning and
// resignation), the rule of the full record, score conversions, and what the search does with
// the lines that arrive while it runs, with the protocol's decision passed in.
//
// The XBoard front end (command_loop.cpp, replies.cpp) and the UCI front end (uci.cpp) parse
// their commands, call these functions and print their own lines; nothing here prints a line
// of either protocol.
#pragma once

#include <cstddef>
#include <cstdint>

#include "position/position.h"
#include "search/limits.h"
#include "search/search.h"

// ---- Options ------------------------------------------------------------------------------

// OPTION_TEXT takes a file's path (XBoard -file, UCI type string with <empty> for none).
enum OptionKind { OPTION_CHECK, OPTION_SPIN, OPTION_COMBO, OPTION_TEXT };
// The front ends that offer an option; each spells values its own way (XBoard: "1"/"0" and
// names as written; UCI: "true"/"false", names and values in any case).
enum OptionProtocol { PROTOCOL_XBOARD = 1, PROTOCOL_UCI = 2 };
constexpr int OPTION_CHOICES_MAX = 4;

struct EngineOption {
  const char* name;
  OptionKind kind;
  int protocols;               // PROTOCOL_XBOARD | PROTOCOL_UCI: where it is offered
  int64_t default_value;       // check: 0 or 1; spin: the number; combo: the index of the choice
  int64_t min_value;           // spin: the range
  int64_t max_value;           //       (the largest value when largest_value is nullptr)
  int64_t (*largest_value)();  // spin: the largest value known only at run time
  const char* choices[OPTION_CHOICES_MAX];  // combo: the choices, nullptr after the last
  const char* value_words;                  // spin: what a value is, for a refusal
  void (*apply)(int64_t value);             // sets what the option stands for
  // text: takes the value and writes what the user is told of it (one line) into said
  void (*apply_text)(const char* value, char* said, size_t size);
};

constexpr int ENGINE_OPTION_COUNT = 9;
extern const EngineOption ENGINE_OPTIONS[ENGINE_OPTION_COUNT];

// The option of that name the protocol offers, or nullptr.
const EngineOption* find_option(const char* name, int protocol);
// Sets an option from its value text in the protocol's spelling. Returns 0, with nothing
// changed, when the text is no value of the option. What the user is to be told of a text
// option's value is left in option_said ("" for every other option).
int set_option(const EngineOption* option, const char* value, int protocol);
extern char option_said[1100];
// The largest value of a spin option.
int64_t option_largest(const EngineOption* option);
// What the values of an option are, for the protocol's refusal ("classic or strong",
// "true or false", "a number of MiB"), into buf.
void describe_option_values(const EngineOption* option, int protocol, char* buf, size_t size);

// UCI's "MultiPV": how many best lines a search shows (1 to MULTIPV_MOST), each with another
// first move.
constexpr int MULTIPV_MOST = 256;
extern int32_t multipv_lines;

// UCI's "Ponder": whether the GUI has said it will send "go ponder" (what the engine does with
// a ponder search does not depend on it).
extern int32_t ponder_announced;

// Whether the learned book is to change: the option "Learning", 1 by default. Off, the engine
// neither stores search results in the book table, nor applies the learning update, nor saves
// the learned book at the end, so that test games stay independent.
extern int32_t learning_enabled;
// Sets learning_enabled and the search's switch of stored results with it.
void set_learning(int on);

// ---- The game record ----------------------------------------------------------------------

// Adds a legal move to the game record: make_move, search_ply 0, game_ply + 1, game_ply_max,
// and the book node of the new position in book_path. The caller checks record_full() first.
void play_game_move(Move move);
// Takes the last move of the record back, kept for redo_game_move; nothing at the start.
void undo_game_move();
// Plays the move taken back last again; nothing when none is left.
void redo_game_move();

// The game record holds MAX_GAME_MOVES plies, far more than a game under the fifty-move rule can
// last. A game that fills it all the same is over for the engine: a draw, claimed by each
// protocol in its way, rather than a move it could not record or a silence the GUI would wait on.
bool record_full();

// Whether the position set up is one the protocols call legal: the side not to move is not in
// check, and no pawn stands on the first or last rank (the text reader already demands one
// king of each side and no pawn on the rank it would promote on).
bool setup_is_legal();

// How a game is set up in the record: "startpos" or a position text, then the moves played.
// The game held is that of the last set_game; XBoard's own set-up commands leave it alone.
constexpr int GAME_BASE_SIZE = 256;
extern char game_base[GAME_BASE_SIZE];

// Sets up the game `base` ("startpos" or a position text) followed by the moves texts[0 .. n-1].
// When the game held so far is the start of that game, only the new moves are played, so that
// learning and score tracking go on. A set-up that is refused leaves the game as it was; a move
// that is not legal ends the game there, with the moves before it played (*refused_move is its
// index); moves past what the record holds are left out.
enum SetGameResult {
  SET_GAME_OK = 0,
  SET_GAME_BAD_POSITION = 1,  // the text is no position: the game as it was
  SET_GAME_ILLEGAL = 2,       // not legal (setup_is_legal): the game as it was
  SET_GAME_BAD_MOVE = 3,      // a move is not legal: the game up to it
  SET_GAME_RECORD_FULL = 4,   // the record is full: the game as far as it fits
};
int set_game(const char* base, const char* const* texts, int n, int* refused_move);

// ---- The engine's reply -------------------------------------------------------------------

// How the last search of a reply ended, as the front end reads it afterwards.
enum SearchStop {
  SEARCH_RAN = 0,        // on its own: by its limits or a signal
  SEARCH_MOVE_NOW = 1,   // by the protocol's move-now line: the best move so far is played
  SEARCH_ABANDONED = 2,  // by a line that ends the search without a move
};
extern int search_stop;
extern SearchResult search_result;  // result of the last search of a reply

enum ReplyOutcome {
  REPLY_NO_MOVE = 0,     // mate or stalemate: nothing to answer
  REPLY_ABANDONED = 1,   // the front end's input ended the search without a move
  REPLY_PLAYED = 2,      // search_result[12] was played (and is in the record when kept)
  REPLY_RESIGNED = 3,    // the tracked score made the engine resign: the reply is not played
  REPLY_UNRECORDED = 4,  // a move, with the record full: not played into it
};

// How the engine's reply goes on after its search: REPLY_TRACKED, its score is tracked (the
// learning trigger and resignation); REPLY_KEPT, it stays in the game record (XBoard plays the
// engine's moves itself; a UCI GUI sends them back with its next position, so the record keeps
// the position searched).
enum ReplyFlags { REPLY_TRACKED = 1, REPLY_KEPT = 2 };

// The engine's reply to the position: the search within `limits`; then, unless the input
// ended the search without a move, `hold` (nullptr: none) may keep the answer back until the
// front end is told to give it and decide how the reply goes on: it gets the flags and returns
// them, changed or not, or -1 when the session ends meanwhile (the reply is then abandoned);
// then the move played into the record and, when tracked, its score tracked
// (track_reply_score), which may apply the learning update or resign; a reply not kept is taken
// back again.
ReplyOutcome engine_reply(const SearchLimits& limits, int flags, int (*hold)(int flags));

// ---- Scores -------------------------------------------------------------------------------

// Whether a score is a mate score, and for whom: the side to move mates (MATE_FOR) or is mated
// (MATE_AGAINST) in *moves moves.
enum MateSide { NO_MATE = 0, MATE_FOR = 1, MATE_AGAINST = 2 };
MateSide mate_distance(int score, int* moves);

// The root's principal line as it stands in the line tree, at most max_moves moves and no
// more than the iteration's depth, appended at buf[len] (buf holds size bytes) as coordinate
// moves, each with a space before it (UCI) or after it (XBoard). Returns the new length.
int append_principal_line(char* buf, int size, int len, int max_moves, bool space_before);
// The same for a line of moves ended by 0.
int append_moves(char* buf, int size, int len, const Move* moves, int max_moves, bool space_before);

// ---- Input during a search ----------------------------------------------------------------

// What a front end makes of a line that arrives during a search (its first word given).
enum InputVerdict {
  INPUT_WAITS = 0,     // handled after the search, in order
  INPUT_ANSWERED = 1,  // answered at once by the front end and taken out of the queue
  INPUT_MOVE_NOW = 2,  // taken out: the search ends with its best move (SEARCH_MOVE_NOW)
  INPUT_ENDS = 3,      // left queued: the search ends without a move (SEARCH_ABANDONED)
};
struct InputPolicy {
  const char* delimiters;  // what splits the protocol's words
  // The decision on a line by its first word; nullptr once the input has ended and no line is
  // left, when INPUT_MOVE_NOW or INPUT_ENDS says how the search ends.
  InputVerdict (*decide)(const char* word);
  // Called at every look at the input during a search (every 4096 nodes), or nullptr.
  void (*each_look)();
};

// Starts listening with the front end's policy: installs the search's interruption check.
void listen_during_searches(const InputPolicy* policy);
// The lines queued by now are left for after the next search: those that came before the
// command that searches (a script that pipes in its commands means them to follow the move).
void leave_queued_lines();
// Every queued line is looked at again: after a search, while the front end holds its answer
// back, a line queued before the search ("stop" among them) counts too.
void look_at_queued_lines();
// The queued lines from the FIRST-th on are looked at during the next search; those before it
// are left for after it.
void look_at_queued_lines_from(int first);
// The interruption check itself: looks at the lines that came in during a search and decides
// with the policy whether the search ends (see search_stop).
bool input_ends_search();
// The whole line whose first word the policy is deciding on (only while it decides).
const char* input_line_deciding();

// Copies the first token of a line, split at the given delimiters, into word (at most size - 1
// bytes, "" for a line without one); the line is left as it is.
void first_word_of(const char* line, const char* delimiters, char* word, size_t size);
