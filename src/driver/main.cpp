// The engine's process entry: everything happens in the driver.
#include "driver/driver.h"

int main(int argc, char** argv) { return engine_main(argc, argv); }
