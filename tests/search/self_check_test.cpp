// The search's self-checks in builds with the checks on (VELMORA_CHECKS): a fast function that
// disagrees with its reference, or a call outside the bounds it relies on, stops the process
// with the file, the line and the failed condition.
#include <functional>

#include "search_fixture.h"

#ifdef VELMORA_CHECKS
class SearchSelfCheckDeathTest : public SearchTest {};

TEST_F(SearchSelfCheckDeathTest, DisagreementsAndBadCallsStopTheProcess) {
  Move pv[MAX_PLY] = {0};
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      // The rook d1 sees the pawn d4 on the board, but the occupancy the fast generator reads no
      // longer holds it: the ray walk finds one capture more.
      {"capture generators that disagree",
       [&] {
         set_position("4k3/8/8/8/3p4/8/8/3RK3 w - -");
         side_bb[BLACK] ^= square_bit(square_of_name("d4"));
         generate_captures();
       },
       "quiesce\\.cpp:[0-9]+: ply_list_start\\[search_ply \\+ 1\\] == end"},
      {"a search told the side to move is not in check when it is",
       [&] {
         set_position("4k3/8/8/8/8/8/4r3/4K3 w - -");
         search(-SCORE_INFINITE, SCORE_INFINITE, 2, 0, pv, 0, 0);
       },
       "search\\.cpp:[0-9]+: in_check == \\(int\\)square_attacked_by"},
      {"a selection from an empty range", [] { select_best(5, 4); },
       "ordering\\.cpp:[0-9]+: lo >= 0 && lo <= hi"},
      {"good moves gathered from more than a list's worst case",
       [] { gather_good_moves(0, MAX_PLY_MOVES + 1, 0, 0, 0, 0); },
       "reference\\.cpp:[0-9]+: .*end - lo <= MAX_PLY_MOVES"},
  };
  for (const Case& c : cases) EXPECT_DEATH(c.call(), c.message) << c.what;
}
#endif
