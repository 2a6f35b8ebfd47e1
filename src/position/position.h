// The engine's one position, the move word and the hash keys.
//
// There are no position objects: the whole engine works on the globals declared here, one set
// per thread (the strong search's helper threads have their own; see search/threads.h). The
// position is held redundantly (mailbox arrays, a 32-slot piece list, counters, bitboards and a
// Zobrist key), and make_move/unmake_move keep every form in step. Squares run rank-major from the
// eighth rank: 0 = a8, 7 = h8, 56 = a1, 63 = h1; row = sq >> 3 (row 0 is rank 8), file = sq & 7.
#pragma once

#include <cstddef>
#include <cstdint>

// The per-thread globals (thread_local) start as zero or a constant in every thread. Each
// declaration says so to clang, so that no use checks for an initialiser first (gcc is told by
// -fno-extern-tls-init).
#if defined(__clang__)
#define THREAD_CONSTANT_INIT __attribute__((require_constant_initialization))
#else
#define THREAD_CONSTANT_INIT
#endif

typedef uint32_t Move;
typedef uint64_t Bitboard;

// Sides, and the board_color value of an empty square.
enum { WHITE = 0, BLACK = 1, EMPTY = 2 };

// Piece types. Sliders are bishop, rook and queen.
enum { NO_PIECE = 0, PAWN = 1, KNIGHT = 2, BISHOP = 3, ROOK = 4, QUEEN = 5, KING = 6 };
inline bool is_slider(int type) { return ((56 >> type) & 1) != 0; }

// Castling rights bits.
constexpr int CASTLE_WQ = 1;
constexpr int CASTLE_WK = 2;
constexpr int CASTLE_BQ = 4;
constexpr int CASTLE_BK = 8;

// Move word: bits 0-5 destination, 6-11 origin, 12-14 piece (the new type for a promotion),
// then the flags. A promotion word is negative as a signed 32-bit value.
constexpr Move MOVE_CASTLE_SHORT = 0x08000000u;
constexpr Move MOVE_CASTLE_LONG = 0x10000000u;
constexpr Move MOVE_EN_PASSANT = 0x20000000u;
constexpr Move MOVE_CAPTURE = 0x40000000u;
constexpr Move MOVE_PROMOTION = 0x80000000u;
constexpr Move NULL_MOVE = 0;

constexpr Move WHITE_CASTLE_SHORT = 0x08006F3Eu;  // e1g1
constexpr Move BLACK_CASTLE_SHORT = 0x08006106u;  // e8g8
constexpr Move WHITE_CASTLE_LONG = 0x10006F3Au;   // e1c1
constexpr Move BLACK_CASTLE_LONG = 0x10006102u;   // e8c8

inline int move_to(Move m) { return (int)(m & 0x3F); }
inline int move_from(Move m) { return (int)((m >> 6) & 0x3F); }
inline int move_piece(Move m) { return (int)((m >> 12) & 7); }
inline bool is_promotion(Move m) { return (int32_t)m < 0; }
inline Move make_move_word(int to, int from, int piece, Move flags) {
  return (Move)to | ((Move)from << 6) | ((Move)piece << 12) | flags;
}

// Capacities of the fixed arrays.
// The game record holds more plies than a game under the fifty-move rule can last (5949 moves,
// 11898 plies, at the very most); it refuses a move once game_ply has reached MAX_GAME_MOVES.
constexpr int MAX_GAME_MOVES = 12000;
constexpr int HISTORY_SIZE = MAX_GAME_MOVES +
                             100;      // plies of history: game record plus search line
constexpr int MOVE_LIST_SIZE = 10000;  // move_list entries shared by all search plies
constexpr int MAX_PLY = 100;           // search plies

// Undo data of the move made at one absolute ply.
struct UndoRecord {
  int32_t square;         // square the captured man stood on
  int32_t piece;          // type of the captured man
  int32_t slot;           // piece-list slot of the captured man
  int32_t rights_before;  // castle_rights before the move
};

struct BookNode;

// The position block: read_fen clears, fills or restores it whole, and the text-book loader
// saves and restores it around its work. Between two book lines the loader copies back only the
// fields before move_history in one piece, and of the fields from move_history on only what a
// line changes (its history entries and visit counts): a new field belongs before move_history,
// or needs its own line in that restore (the static_assert below keeps the list in view).
struct PositionState {
  int32_t board_piece[64];        // piece type on each square, 0 = empty
  int32_t board_color[64];        // side of the man on each square, EMPTY on empty squares
  int32_t board_slot[64];         // piece-list slot of the man on each square, -1 when empty
  int32_t piece_square[32];       // square of each slot's man, -1 when captured or unused
  int32_t piece_list_bounds[4];   // first white slot (0), first black (16), last white, last black
  int32_t piece_count[2][8];      // men on the board by side and type
  int32_t material[2];            // sum of piece_value over each side's men, king included
  int32_t pawn_file_count[2][8];  // pawns of each side per file (0 = a)
  int32_t pawn_rank_count[2][8];  // pawns of each side per row (0 = rank 8)
  int32_t castle_rights;          // CASTLE_* bits
  int32_t side_to_move;           // side to move
  int32_t side_waiting;           // always 1 - side_to_move
  int32_t castled[2];             // castling moves made on the current line since set-up
  int32_t king_square[2];         // square of each side's king
  int32_t ep_square;              // en-passant target given by the set-up text, 0 = none
  uint64_t hash_key;              // Zobrist key of the men (and null moves) on the line
  Bitboard pawn_bb[2];            // pawns of each side
  Bitboard side_bb[2];            // all men of each side
  Bitboard type_bb[7];            // men of each type, both sides together
  int32_t game_ply;               // moves in the game record
  int32_t game_ply_max;           // moves that "redo" may replay
  uint32_t move_history[HISTORY_SIZE];  // move played at each absolute ply
  uint64_t key_history[HISTORY_SIZE];   // hash_key after the move of each absolute ply
  UndoRecord undo_stack[HISTORY_SIZE];  // undo data of each absolute ply
  BookNode* book_path[HISTORY_SIZE];    // book node of the position after each game move
  int32_t learned_this_game;            // the learning update has been applied in this game
  int32_t resign_stage;                 // 0 none, 1 warned, 2 resigned, counting on
  int32_t visit_count[32][64];          // arrivals of each man (by slot) on each square on the line
};

// The fields from move_history on are exactly these (the text book's restore depends on it).
static_assert(sizeof(PositionState) - offsetof(PositionState, move_history) ==
                  sizeof(PositionState::move_history) + sizeof(PositionState::key_history) +
                      sizeof(PositionState::undo_stack) + sizeof(PositionState::book_path) +
                      sizeof(PositionState::learned_this_game) +
                      sizeof(PositionState::resign_stage) + sizeof(PositionState::visit_count),
              "a field after move_history needs handling in the text book's restore");

// One block per thread: the command loop's thread holds the game, and each helper of the strong
// search copies it at the start of a search (search/threads.h).
extern thread_local PositionState position_state THREAD_CONSTANT_INIT;

// The fields of any block, by name: hash_key_of(block) is block.hash_key (the member names
// themselves are taken by the macros below).
inline auto& board_piece_of(PositionState& s) { return s.board_piece; }
inline const auto& board_piece_of(const PositionState& s) { return s.board_piece; }
inline auto& board_color_of(PositionState& s) { return s.board_color; }
inline const auto& board_color_of(const PositionState& s) { return s.board_color; }
inline auto& board_slot_of(PositionState& s) { return s.board_slot; }
inline const auto& board_slot_of(const PositionState& s) { return s.board_slot; }
inline auto& piece_square_of(PositionState& s) { return s.piece_square; }
inline const auto& piece_square_of(const PositionState& s) { return s.piece_square; }
inline auto& piece_list_bounds_of(PositionState& s) { return s.piece_list_bounds; }
inline const auto& piece_list_bounds_of(const PositionState& s) { return s.piece_list_bounds; }
inline auto& piece_count_of(PositionState& s) { return s.piece_count; }
inline const auto& piece_count_of(const PositionState& s) { return s.piece_count; }
inline auto& material_of(PositionState& s) { return s.material; }
inline const auto& material_of(const PositionState& s) { return s.material; }
inline auto& pawn_file_count_of(PositionState& s) { return s.pawn_file_count; }
inline const auto& pawn_file_count_of(const PositionState& s) { return s.pawn_file_count; }
inline auto& pawn_rank_count_of(PositionState& s) { return s.pawn_rank_count; }
inline const auto& pawn_rank_count_of(const PositionState& s) { return s.pawn_rank_count; }
inline auto& castle_rights_of(PositionState& s) { return s.castle_rights; }
inline const auto& castle_rights_of(const PositionState& s) { return s.castle_rights; }
inline auto& side_to_move_of(PositionState& s) { return s.side_to_move; }
inline const auto& side_to_move_of(const PositionState& s) { return s.side_to_move; }
inline auto& side_waiting_of(PositionState& s) { return s.side_waiting; }
inline const auto& side_waiting_of(const PositionState& s) { return s.side_waiting; }
inline auto& castled_of(PositionState& s) { return s.castled; }
inline const auto& castled_of(const PositionState& s) { return s.castled; }
inline auto& king_square_of(PositionState& s) { return s.king_square; }
inline const auto& king_square_of(const PositionState& s) { return s.king_square; }
inline auto& ep_square_of(PositionState& s) { return s.ep_square; }
inline const auto& ep_square_of(const PositionState& s) { return s.ep_square; }
inline auto& hash_key_of(PositionState& s) { return s.hash_key; }
inline const auto& hash_key_of(const PositionState& s) { return s.hash_key; }
inline auto& pawn_bb_of(PositionState& s) { return s.pawn_bb; }
inline const auto& pawn_bb_of(const PositionState& s) { return s.pawn_bb; }
inline auto& side_bb_of(PositionState& s) { return s.side_bb; }
inline const auto& side_bb_of(const PositionState& s) { return s.side_bb; }
inline auto& type_bb_of(PositionState& s) { return s.type_bb; }
inline const auto& type_bb_of(const PositionState& s) { return s.type_bb; }
inline auto& game_ply_of(PositionState& s) { return s.game_ply; }
inline const auto& game_ply_of(const PositionState& s) { return s.game_ply; }
inline auto& game_ply_max_of(PositionState& s) { return s.game_ply_max; }
inline const auto& game_ply_max_of(const PositionState& s) { return s.game_ply_max; }
inline auto& move_history_of(PositionState& s) { return s.move_history; }
inline const auto& move_history_of(const PositionState& s) { return s.move_history; }
inline auto& key_history_of(PositionState& s) { return s.key_history; }
inline const auto& key_history_of(const PositionState& s) { return s.key_history; }
inline auto& undo_stack_of(PositionState& s) { return s.undo_stack; }
inline const auto& undo_stack_of(const PositionState& s) { return s.undo_stack; }
inline auto& book_path_of(PositionState& s) { return s.book_path; }
inline const auto& book_path_of(const PositionState& s) { return s.book_path; }
inline auto& learned_this_game_of(PositionState& s) { return s.learned_this_game; }
inline const auto& learned_this_game_of(const PositionState& s) { return s.learned_this_game; }
inline auto& resign_stage_of(PositionState& s) { return s.resign_stage; }
inline const auto& resign_stage_of(const PositionState& s) { return s.resign_stage; }
inline auto& visit_count_of(PositionState& s) { return s.visit_count; }
inline const auto& visit_count_of(const PositionState& s) { return s.visit_count; }
constexpr size_t POSITION_HISTORY_OFFSET = offsetof(PositionState, move_history);

// Every field of this thread's block is also reachable by its own name, as a plain global: the
// names are macros for the fields of position_state.
#define board_piece position_state.board_piece
#define board_color position_state.board_color
#define board_slot position_state.board_slot
#define piece_square position_state.piece_square
#define piece_list_bounds position_state.piece_list_bounds
#define piece_count position_state.piece_count
#define material position_state.material
#define pawn_file_count position_state.pawn_file_count
#define pawn_rank_count position_state.pawn_rank_count
#define castle_rights position_state.castle_rights
#define side_to_move position_state.side_to_move
#define side_waiting position_state.side_waiting
#define castled position_state.castled
#define king_square position_state.king_square
#define ep_square position_state.ep_square
#define hash_key position_state.hash_key
#define pawn_bb position_state.pawn_bb
#define side_bb position_state.side_bb
#define type_bb position_state.type_bb
#define game_ply position_state.game_ply
#define game_ply_max position_state.game_ply_max
#define move_history position_state.move_history
#define key_history position_state.key_history
#define undo_stack position_state.undo_stack
#define book_path position_state.book_path
#define learned_this_game position_state.learned_this_game
#define resign_stage position_state.resign_stage
#define visit_count position_state.visit_count

// Outside the block (read_fen leaves them alone).
// Per thread, as the block is.
extern thread_local int32_t search_ply THREAD_CONSTANT_INIT;  // distance from the search root
extern thread_local int32_t
    ply_list_start[MAX_PLY] THREAD_CONSTANT_INIT;  // where each ply's moves begin in move_list
extern thread_local uint32_t
    move_list[MOVE_LIST_SIZE] THREAD_CONSTANT_INIT;  // the move lists of all search plies
extern thread_local int32_t
    move_score[MOVE_LIST_SIZE] THREAD_CONSTANT_INIT;  // ordering score of each entry

// Constant tables that go with the position.
extern const int32_t piece_value[7];       // 0, 100, 350, 360, 540, 1110, 1000000
extern const int32_t pawn_step[2];         // -8 white, +8 black
extern const int32_t promotion_row[2];     // 0 white, 7 black
extern const int32_t pawn_start_row[2];    // 6 white, 1 black
extern const char* const square_name[64];  // "a8" .. "h1"
// The square named by the first two characters of text ("e4"), or -1.
int square_of_name(const char* text);

// Zobrist keys [side][type][square]; types 1..6 are drawn, 0 and 7 stay 0.
extern uint64_t zobrist[2][8][64];

// Fills zobrist[side] from the engine's pseudo-random generator (1920 draws).
void draw_zobrist_keys(int side);

// The engine's pseudo-random generator: the additive-feedback generator of the classic C library
// rand(), reproduced exactly so that the hash keys are the same on every platform. Unseeded it
// starts as if seeded with 1; draws lie in 0 .. 2^31 - 1.
void rand_seed(uint32_t seed);
int32_t rand_next();

// The bitboard of one square.
inline Bitboard square_bit(int sq) { return (Bitboard)1 << sq; }

// 0x88 form of a square, and back.
inline int to_x88(int sq) { return (sq >> 3) * 16 + (sq & 7); }
inline int from_x88(int v) { return (v >> 4) * 8 + (v & 7); }
