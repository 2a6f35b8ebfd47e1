// The engine's evaluation against its reference, the straightforward one it replaced, side by
// side on every position of whole perft trees, of seeded random games and of the fuzz corpora:
// the attack maps word for word, every slider's mobility, the running sums and counters of each
// side after every man, and the totals, and the score through the frame and its memory of full
// evaluations.

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/tree_walk.h"
#include "eval/reference.h"
#include "eval_test_util.h"
#include "position/makemove.h"
#include "position/movegen.h"

namespace {

int positions_compared = 0;

std::string position_text() {
  char buf[FEN_BUFFER_SIZE];
  write_fen(buf);
  return std::string(buf) + (side_to_move == WHITE ? " (white to move)" : " (black to move)");
}

// Compares everything the two evaluations compute for the current position; reports the first
// difference and returns false.
bool same_evaluation() {
  positions_compared++;
  // Through the frame first, so that a remembered full evaluation of a transposition (with its
  // men in other slots, other castling state or the other side to move) has to match too.
  eval_cache = EvalCache{};
  const int framed = evaluate(-1000000, 1000000);
  build_attack_maps();
  reference_eval::build_attack_maps();
  for (int s = 0; s < 2; s++) {
    for (int q = 0; q < 64; q++) {
      // The engine keeps the low four bits of each count (all any reader takes) and the kinds,
      // and beside them whether the word is 0 and whether its count is.
      const uint32_t word = reference_eval::attack_map[s][q];
      if (attack_word(s, q) != (word & (0x7E00 | ATTACK_COUNT_MASK)) ||
          ((attacked_bb[s] >> q) & 1) != (word != 0) ||
          ((counted_bb[s] >> q) & 1) != ((word & ATTACK_COUNT_MASK) != 0)) {
        ADD_FAILURE() << "attack_map[" << s << "][" << square_name[q] << "] " << std::hex
                      << attack_word(s, q) << " (attacked " << ((attacked_bb[s] >> q) & 1)
                      << ") reference " << word << " in " << position_text();
        return false;
      }
    }
  }
  for (int q = 0; q < 64; q++) {
    int t = board_piece[q];
    if (t < BISHOP || t > QUEEN) continue;
    int d = board_color[q];
    int mobility = piece_mobility(q, t, d);
    int expected = reference_eval::piece_mobility(q, t, d);
    if (mobility != expected) {
      ADD_FAILURE() << "piece_mobility on " << square_name[q] << " " << mobility << " reference "
                    << expected << " in " << position_text();
      return false;
    }
  }
  int totals[2];
  int expected_totals[2];
  int score = evaluate_full(totals);
  int expected = evaluate_full_reference(expected_totals);
  if (score != expected || totals[0] != expected_totals[0] || totals[1] != expected_totals[1]) {
    ADD_FAILURE() << "evaluate_full " << score << " (" << totals[0] << ", " << totals[1]
                  << ") reference " << expected << " (" << expected_totals[0] << ", "
                  << expected_totals[1] << ") in " << position_text();
    return false;
  }
  if (framed != expected && !(framed == 0 && bare_minor_draw())) {
    ADD_FAILURE() << "evaluate " << framed << " reference " << expected << " in "
                  << position_text();
    return false;
  }
  // The terms man by man: both sides' running sums and counters after each man.
  build_attack_maps();
  reference_eval::build_attack_maps();
  for (int d = 0; d < 2; d++) {
    SideContext ctx = make_side_context(d);
    reference_eval::SideContext ref = reference_eval::make_side_context(d);
    for (int slot = piece_list_bounds[d]; slot <= piece_list_bounds[d + 2]; slot++) {
      int q = piece_square[slot];
      if (q < 0) continue;
      int t = board_piece[q];
      ManSquare man = man_square(q);
      reference_eval::ManWords ref_man = reference_eval::read_man_words(d, q);
      common_man_terms(ctx, man, t);
      reference_eval::common_man_terms(ref, ref_man, t);
      switch (t) {
        case PAWN:
          pawn_term(ctx, man);
          reference_eval::pawn_term(ref, ref_man);
          break;
        case KNIGHT:
          knight_term(ctx, man);
          reference_eval::knight_term(ref, ref_man);
          break;
        case BISHOP:
          bishop_term(ctx, man);
          reference_eval::bishop_term(ref, ref_man);
          break;
        case ROOK:
          rook_term(ctx, man);
          reference_eval::rook_term(ref, ref_man);
          break;
        case QUEEN:
          queen_term(ctx, man);
          reference_eval::queen_term(ref, ref_man);
          break;
        case KING:
          king_term(ctx, man);
          reference_eval::king_term(ref, ref_man);
          break;
        default: break;
      }
      // The engine adds most integer terms in sets, when a fraction or the end of the side
      // needs them; settled after every man, the running sums and counters must agree.
      settle(ctx);
      if (ctx.side_score != ref.side_score || ctx.loose_count != ref.loose_count ||
          ctx.doubled_count != ref.doubled_count || ctx.isolated_count != ref.isolated_count ||
          ctx.passed_count != ref.passed_count || ctx.passed_files != ref.passed_files ||
          ctx.seventh_rook_count != ref.seventh_rook_count) {
        ADD_FAILURE() << "terms of the man on " << square_name[q] << ": side_score "
                      << ctx.side_score << " reference " << ref.side_score << " in "
                      << position_text();
        return false;
      }
    }
  }
  return true;
}

// Compares at every node of the legal move tree below the current position.
bool same_over_tree(int depth) { return walk_tree_while(depth, same_evaluation); }

void set_up(const char* fen) {
  init_engine_tables();
  search_ply = 0;
  ply_list_start[0] = 0;
  ASSERT_EQ(read_fen(fen), 1) << fen;
  build_piece_square_tables();
}

struct TreeCase {
  const char* fen;
  int depth;
};

// Middlegames with every kind of x-ray and pin, endings with passed pawns and pawn races,
// promotions to several queens, a square attacked fifteen times.
const TreeCase TREE_CASES[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 3},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 3},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 4},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", 3},
    {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - -", 3},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", 3},
    {"2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/R2Q1RK1 w - -", 2},
    {"1r4k1/1P3ppp/8/8/8/8/5PPP/2Q1Q1K1 w - -", 3},
    {"8/1k6/3p4/p2P1p2/P2P1P2/8/8/1K6 w - -", 5},
    {"8/8/4k3/3p4/3P4/4K3/8/8 w - -", 6},
    {"4k3/6P1/8/8/8/8/1p6/4K3 w - -", 5},
    {"r1b1k2r/ppq2ppp/2n1pn2/b1pp4/3P4/P1PBPN2/1B3PPP/RN1QK2R w KQkq -", 2},
    {"3r1rk1/1Q3ppp/8/2b5/2B5/8/q4PPP/3R1RK1 w - -", 3},
    // Fifteen white men on d4, so every bit of the counts the readers take is used.
    {"4k3/Q5Q1/2N1N3/1N3N2/Q2n3Q/1NP1PN2/2N1N3/3Q3K b - -", 2},
};

TEST(EvalDifferential, PerftTrees) {
  for (const TreeCase& c : TREE_CASES) {
    set_up(c.fen);
    EXPECT_TRUE(same_over_tree(c.depth)) << c.fen;
    EXPECT_EQ(search_ply, 0);
  }
  EXPECT_GT(positions_compared, 100000);
}

// Seeded random games from the start, biased towards captures and promotions so that the
// material runs down through every phase, with extra queens along the way.
TEST(EvalDifferential, RandomGames) {
  std::mt19937 rng(20261222);
  int compared = 0;
  for (int game = 0; game < 400; game++) {
    set_up(START_FEN);
    std::vector<Move> played;
    for (int ply = 0; ply < 180; ply++) {
      if (!same_evaluation()) return;
      compared++;
      if (!generate_legal_moves()) break;
      const int first = ply_list_start[search_ply];
      const int n = ply_list_start[search_ply + 1] - first;
      if (n == 0 || search_ply >= 90) break;
      Move m = move_list[first + (int)(rng() % (unsigned)n)];
      for (int tries = 0; tries < 3 && !(m & (MOVE_CAPTURE | MOVE_PROMOTION)); tries++)
        m = move_list[first + (int)(rng() % (unsigned)n)];
      make_move(m);
      played.push_back(m);
      // Now and then the tree one ply below, so that replies to every kind of move are seen.
      if (ply % 16 == 7 && !same_over_tree(1)) return;
    }
    while (!played.empty()) {
      unmake_move(played.back());
      played.pop_back();
    }
  }
  EXPECT_GT(compared, 20000);
}

// The position texts of the fuzz corpora, each with the tree two plies below it.
TEST(EvalDifferential, FuzzCorpus) {
  const std::vector<std::string> texts = corpus_position_texts();
  ASSERT_FALSE(texts.empty());
  int accepted = 0;
  for (const std::string& text : texts) {
    init_engine_tables();
    search_ply = 0;
    ply_list_start[0] = 0;
    if (!read_fen(text.c_str())) continue;
    accepted++;
    build_piece_square_tables();
    EXPECT_TRUE(same_over_tree(2)) << text;
  }
  EXPECT_GT(accepted, 0);
}

}  // namespace
