// Fixed-depth benchmark of the search: prints nodes, time and nodes per second for each of its
// positions and in total; the total node count is the search's signature and changes only when
// the search does. Usage: bench [depth]   (default 8). The engine itself runs the same with
// "velmora bench [depth]".
#include <cstdlib>

#include "driver/driver.h"

int main(int argc, char** argv) { return run_bench(argc > 1 ? atoi(argv[1]) : 8); }
