// Training data for the network: the strong search plays itself at a fixed node count per move
// and every quiet position of its games is written with the search's score and the game's
// result (tools/nnue/packed_position.h). One process per core: the engine's state is global.
//
// Usage: datagen --out FILE [--seed N] [--nodes N] [--positions N] [--seconds N]
//                [--book FILE] [--random-plies N] [--eval network|handwritten]
//                [--eval-file FILE] [--quiet]
//        datagen --openings-epd FILE [--book FILE]
//   --seed          the games' random choices (openings); equal seeds give equal files (1)
//   --nodes         nodes per move of the strong search (5000)
//   --positions     stop after the game that brings the file to this many positions (0: none)
//   --seconds       stop after the game that ends past this many seconds (0: none)
//   --book          opening lines, one per line in coordinate moves (data/Lorvan.bk beside the
//                   source tree, else none: every game then opens with random plies alone)
//   --random-plies  random legal plies after the book line: 1 to N of them (4)
//   --eval          the strong search's evaluation: the network (the default) or the
//                   hand-written one (generation 1's data)
//   --eval-file     the network to play with instead of the built-in one
//   --openings-epd  writes the end position of every book line, once each, as EPD lines (the
//                   openings of a match) and plays no game
// At least one of --positions and --seconds is needed. The opening is a random stretch of a
// random book line (at least half of it) and the random plies; a game whose first search scores
// beyond OPENING_SCORE_LIMIT either way is dropped. A game ends by mate, stalemate, the fifty
// moves, a threefold repetition, bare minor men, or adjudication: a win once the score has stayed
// beyond WIN_SCORE for WIN_PLIES plies in a row, a draw once, after DRAW_FROM_PLY plies, it has
// stayed within DRAW_SCORE for DRAW_PLIES plies, or at MAX_GAME_PLIES. The book table is never
// loaded: the search neither plays book moves nor stores results, and nothing is written but
// the output file.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eval/pst.h"
#include "nnue/nnue.h"
#include "position/attack.h"
#include "position/fen.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "position/tables.h"
#include "search/line_tree.h"
#include "search/search.h"
#include "search/strong.h"
#include "search/tt.h"
#include "trainer/from_engine.h"

namespace {

constexpr int OPENING_SCORE_LIMIT = 400;
constexpr int WIN_SCORE = 1000;
constexpr int WIN_PLIES = 6;
constexpr int DRAW_FROM_PLY = 80;
constexpr int DRAW_SCORE = 15;
constexpr int DRAW_PLIES = 12;
constexpr int MAX_GAME_PLIES = 500;
constexpr int RECORDED_SCORE_LIMIT =
    3000;  // positions beyond (mate scores among them) are left out

// Each move of a game: the node count alone ends its search.
SearchLimits move_limits = NO_LIMITS;

uint64_t rng_state = 1;
uint64_t rng_next() {  // splitmix64
  uint64_t z = (rng_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
int rng_below(int n) { return (int)(rng_next() % (uint64_t)n); }

std::vector<std::vector<std::string>> book_lines;

bool read_book(const char* path) {
  FILE* f = fopen(path, "r");
  if (f == nullptr) return false;
  char buf[4096];
  while (fgets(buf, sizeof buf, f)) {
    if (buf[0] == '#') continue;
    std::vector<std::string> moves;
    for (char* tok = strtok(buf, " ,;\t\r\n"); tok != nullptr; tok = strtok(nullptr, " ,;\t\r\n")) {
      moves.emplace_back(tok);
    }
    if (!moves.empty()) book_lines.push_back(moves);
  }
  fclose(f);
  return true;
}

// A game move, as the driver plays one: the game record grows.
void play(Move m) {
  make_move(m);
  search_ply = 0;
  game_ply++;
  game_ply_max = game_ply;
}

int legal_moves() {
  search_ply = 0;
  ply_list_start[0] = 0;
  if (!generate_legal_moves()) return 0;
  return ply_list_start[1];
}

bool in_check() { return square_attacked_by(king_square[side_to_move], side_waiting) != 0; }

// No pawn, rook or queen and at most one minor man on the board.
bool bare_material() {
  if (type_bb[PAWN] | type_bb[ROOK] | type_bb[QUEEN]) return false;
  return __builtin_popcountll(type_bb[KNIGHT] | type_bb[BISHOP]) <= 1;
}

// Plays the opening. False when it leads nowhere (no legal move at its end).
bool play_opening(int random_plies) {
  read_fen(START_FEN);
  search_ply = 0;
  if (!book_lines.empty()) {
    const auto& line = book_lines[rng_below((int)book_lines.size())];
    const int len = (int)line.size();
    const int take = len / 2 + rng_below(len - len / 2 + 1);
    for (int i = 0; i < take; i++) {
      Move m = 0;
      if (!parse_move(line[i].c_str(), &m)) break;
      play(m);
    }
  }
  const int extra = random_plies > 0 ? 1 + rng_below(random_plies) : 0;
  for (int i = 0; i < extra; i++) {
    const int n = legal_moves();
    if (n == 0) return false;
    play(move_list[rng_below(n)]);
  }
  return legal_moves() > 0;
}

struct Totals {
  uint64_t positions = 0, games = 0, dropped = 0, moves = 0, nodes = 0;
  uint64_t wins = 0, draws = 0, losses = 0;  // white's view
};

// Plays one game from the opening and appends its positions to out. Returns false when the
// game is dropped (an unbalanced opening).
bool play_game(int random_plies, std::vector<PackedPosition>* out, Totals* totals) {
  out->clear();
  if (!play_opening(random_plies)) return false;
  tt_clear();
  const int first_ply = game_ply;
  // Keys of the positions since the last capture or pawn move, for the repetition rule; the
  // key of the men with the side to move.
  std::vector<uint64_t> keys;
  int reversible = 0;
  int win_run = 0, win_side = 0, draw_run = 0;
  int result = -1;  // white's view: 0, 1, 2
  bool first_search = true;
  for (;;) {
    const uint64_t key = hash_key ^ (side_to_move ? 0x5bd1e9955bd1e995ull : 0);
    int seen = 0;
    for (size_t i = keys.size(); i-- > 0;) seen += keys[i] == key;
    keys.push_back(key);
    const int n = legal_moves();
    if (n == 0) {
      result = in_check() ? (side_to_move == WHITE ? 0 : 2) : 1;
      break;
    }
    if (seen >= 2 || reversible >= 100 || bare_material() ||
        game_ply - first_ply >= MAX_GAME_PLIES) {
      result = 1;
      break;
    }
    const bool checked = in_check();
    SearchResult r;
    if (!think(move_limits, r)) {  // only a position where the king can be taken; none arises
      result = 1;
      break;
    }
    totals->moves++;
    totals->nodes += node_count;
    const Move m = r[12];
    const int depth = (int)r[1];
    const int score = (int32_t)r[0];
    const int score_white = side_to_move == WHITE ? score : -score;
    if (depth > 0) {
      if (first_search && (score > OPENING_SCORE_LIMIT || score < -OPENING_SCORE_LIMIT)) {
        return false;
      }
      first_search = false;
      if (!checked && !(m & (MOVE_CAPTURE | MOVE_EN_PASSANT | MOVE_PROMOTION)) &&
          score_white < RECORDED_SCORE_LIMIT && score_white > -RECORDED_SCORE_LIMIT) {
        out->push_back(pack_current_position(score_white, game_ply));
      }
      // Adjudication on the scores.
      if (score_white >= WIN_SCORE || score_white <= -WIN_SCORE) {
        const int side = score_white > 0 ? 1 : -1;
        win_run = side == win_side ? win_run + 1 : 1;
        win_side = side;
      } else {
        win_run = 0;
      }
      draw_run = score_white <= DRAW_SCORE && score_white >= -DRAW_SCORE ? draw_run + 1 : 0;
      if (win_run >= WIN_PLIES) {
        result = win_side > 0 ? 2 : 0;
        break;
      }
      if (game_ply - first_ply >= DRAW_FROM_PLY && draw_run >= DRAW_PLIES) {
        result = 1;
        break;
      }
    }
    const bool irreversible = (m & (MOVE_CAPTURE | MOVE_EN_PASSANT | MOVE_PROMOTION)) ||
                              move_piece(m) == PAWN;
    play(m);
    if (irreversible) {
      keys.clear();
      reversible = 0;
    } else {
      reversible++;
    }
  }
  for (PackedPosition& p : *out) p.result = (uint8_t)result;
  (result == 2 ? totals->wins : result == 1 ? totals->draws : totals->losses)++;
  return true;
}

// The current position in the common notation's first four fields: men, side to move, castling
// rights and the en-passant square after a double step.
std::string standard_epd() {
  std::string epd;
  for (int row = 0; row < 8; row++) {  // the engine's squares run a8 = 0 .. h1 = 63
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      const int sq = row * 8 + file;
      if (board_piece[sq] == NO_PIECE) {
        empty++;
        continue;
      }
      if (empty) epd += (char)('0' + empty);
      empty = 0;
      const char letter = " pnbrqk"[board_piece[sq]];
      epd += board_color[sq] == WHITE ? (char)(letter - 'a' + 'A') : letter;
    }
    if (empty) epd += (char)('0' + empty);
    if (row < 7) epd += '/';
  }
  epd += side_to_move == WHITE ? " w " : " b ";
  const std::string rights = std::string(castle_rights & CASTLE_WK ? "K" : "") +
                             (castle_rights & CASTLE_WQ ? "Q" : "") +
                             (castle_rights & CASTLE_BK ? "k" : "") +
                             (castle_rights & CASTLE_BQ ? "q" : "");
  epd += rights.empty() ? "-" : rights;
  const Move last = game_ply > 0 ? move_history[game_ply - 1] : 0;
  const int step = move_to(last) - move_from(last);
  if (last != 0 && move_piece(last) == PAWN && (step == 16 || step == -16)) {
    epd += std::string(" ") + square_name[(move_to(last) + move_from(last)) / 2];
  } else {
    epd += " -";
  }
  return epd;
}

// The end positions of the book lines, once each, as EPD lines.
int write_openings(const char* path) {
  FILE* f = fopen(path, "w");
  if (f == nullptr) {
    fprintf(stderr, "datagen: cannot write %s: %s\n", path, strerror(errno));
    return 1;
  }
  std::vector<std::string> seen;
  for (const auto& line : book_lines) {
    read_fen(START_FEN);
    for (const std::string& text : line) {
      Move m = 0;
      search_ply = 0;
      if (!parse_move(text.c_str(), &m)) break;
      play(m);
    }
    const std::string epd = standard_epd();
    bool known = false;
    for (const std::string& s : seen) known = known || s == epd;
    if (known) continue;
    seen.push_back(epd);
    fprintf(f, "%s\n", epd.c_str());
  }
  if (fclose(f) != 0) return 1;
  printf("openings %zu\n", seen.size());
  return 0;
}

int usage() {
  fprintf(stderr,
          "usage: datagen --out FILE [--seed N] [--nodes N] [--positions N] [--seconds N]\n"
          "               [--book FILE] [--random-plies N] [--eval network|handwritten]\n"
          "               [--eval-file FILE] [--quiet]\n"
          "       datagen --openings-epd FILE [--book FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out_path = nullptr;
  const char* openings_path = nullptr;
  std::string opening_path = std::string(VELMORA_SOURCE_DIR) + "/data/Lorvan.bk";
  uint64_t seed = 1, nodes = 5000, positions_wanted = 0, seconds_wanted = 0;
  int random_plies = 4;
  bool quiet = false;
  const char* eval_file = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const bool has_value = i + 1 < argc;
    if (!strcmp(a, "--quiet")) {
      quiet = true;
    } else if (!has_value) {
      return usage();
    } else if (!strcmp(a, "--out")) {
      out_path = argv[++i];
    } else if (!strcmp(a, "--openings-epd")) {
      openings_path = argv[++i];
    } else if (!strcmp(a, "--book")) {
      opening_path = argv[++i];
    } else if (!strcmp(a, "--seed")) {
      seed = strtoull(argv[++i], nullptr, 10);
    } else if (!strcmp(a, "--nodes")) {
      nodes = strtoull(argv[++i], nullptr, 10);
    } else if (!strcmp(a, "--positions")) {
      positions_wanted = strtoull(argv[++i], nullptr, 10);
    } else if (!strcmp(a, "--seconds")) {
      seconds_wanted = strtoull(argv[++i], nullptr, 10);
    } else if (!strcmp(a, "--random-plies")) {
      random_plies = atoi(argv[++i]);
    } else if (!strcmp(a, "--eval")) {
      const char* which = argv[++i];
      if (!strcmp(which, "network")) {
        strong_eval = STRONG_EVAL_NETWORK;
      } else if (!strcmp(which, "handwritten")) {
        strong_eval = STRONG_EVAL_HANDWRITTEN;
      } else {
        return usage();
      }
    } else if (!strcmp(a, "--eval-file")) {
      eval_file = argv[++i];
    } else {
      return usage();
    }
  }
  const bool playing = openings_path == nullptr;
  if (playing &&
      (out_path == nullptr || nodes == 0 || (positions_wanted == 0 && seconds_wanted == 0))) {
    return usage();
  }
  if (!opening_path.empty() && !read_book(opening_path.c_str())) {
    fprintf(stderr, "datagen: cannot read the book %s: %s\n", opening_path.c_str(),
            strerror(errno));
    return 1;
  }
  if (!playing) {
    prepare_position_tables();
    return write_openings(openings_path);
  }
  if (eval_file != nullptr) {
    const char* fault = nnue_load_file(eval_file);
    if (fault != nullptr) {
      fprintf(stderr, "datagen: %s\n", fault);
      return 1;
    }
  }
  FILE* out = fopen(out_path, "wb");
  if (out == nullptr) {
    fprintf(stderr, "datagen: cannot write %s: %s\n", out_path, strerror(errno));
    return 1;
  }

  rng_state = seed;
  prepare_position_tables();
  for (int side = 0; side < 2; side++) {
    if (!tt_allocate(side)) {
      fprintf(stderr, "datagen: cannot allocate the transposition tables\n");
      return 1;
    }
  }
  build_piece_square_tables();
  if (!tree_allocate()) {
    fprintf(stderr, "datagen: cannot allocate the line tree\n");
    return 1;
  }
  search_mode = SEARCH_STRONG;
  move_limits = NO_LIMITS;
  move_limits.nodes = nodes;  // the strong search stops at exactly this count
  book_moves_allowed = 0;
  search_results_stored = 0;
  thinking_output = nullptr;
  search_interrupted = nullptr;
  search_depth_limit = 0;
  move_time_cs = INT64_MAX / 4;  // no clock: the node count alone ends each search

  const auto start = std::chrono::steady_clock::now();
  auto elapsed_s = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  Totals totals;
  std::vector<PackedPosition> game;
  double next_report = 60;
  for (;;) {
    move_time_cs = INT64_MAX / 4;
    if (!play_game(random_plies, &game, &totals)) {
      totals.dropped++;
      continue;
    }
    totals.games++;
    if (!game.empty() &&
        fwrite(game.data(), sizeof(PackedPosition), game.size(), out) != game.size()) {
      fprintf(stderr, "datagen: cannot write %s\n", out_path);
      return 1;
    }
    totals.positions += game.size();
    const double t = elapsed_s();
    if (!quiet && t >= next_report) {
      fprintf(stderr, "datagen: %llu positions, %llu games, %.0f s, %.1f positions/s\n",
              (unsigned long long)totals.positions, (unsigned long long)totals.games, t,
              totals.positions / t);
      next_report = t + 60;
    }
    if (positions_wanted > 0 && totals.positions >= positions_wanted) break;
    if (seconds_wanted > 0 && t >= (double)seconds_wanted) break;
  }
  if (fclose(out) != 0) {
    fprintf(stderr, "datagen: cannot write %s\n", out_path);
    return 1;
  }
  const double t = elapsed_s();
  printf(
      "positions %llu games %llu (white %llu, draws %llu, black %llu) dropped %llu moves %llu "
      "nodes %llu seconds %.1f positions/s %.1f\n",
      (unsigned long long)totals.positions, (unsigned long long)totals.games,
      (unsigned long long)totals.wins, (unsigned long long)totals.draws,
      (unsigned long long)totals.losses, (unsigned long long)totals.dropped,
      (unsigned long long)totals.moves, (unsigned long long)totals.nodes, t, totals.positions / t);
  return 0;
}
