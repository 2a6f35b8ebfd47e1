// Fixed-depth benchmark of either search: prints nodes, time and nodes per second for each of
// its positions and in total; the total node count is the search's signature and changes only
// when the search does. Usage: bench [depth] [classic|strong|strong-handwritten]
// (default: classic, depth 8; the strong search's default depth is BENCH_STRONG_DEPTH). The
// engine itself runs the same with "velmora bench ...".
#include "driver/driver.h"

int main(int argc, char** argv) { return bench_command(argc - 1, argv + 1); }
