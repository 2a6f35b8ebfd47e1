// In-process set-up for the driver's unit tests: the engine's tables, hash keys and start
// position, prepared once per test program exactly as start-up does.
#pragma once

#include <gtest/gtest.h>

#include "driver/driver.h"

inline void ensure_engine_ready() {
  static bool ready = false;
  if (!ready) {
    ASSERT_EQ(prepare_engine(), 1);
    ready = true;
  }
}
