// Opening the live window in a test: a window as the runner opens it, the
// enable's output swallowed, or a skip where this host cannot open one (a
// Windows build without a display).
#pragma once
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/pvr/present/pvr_window.h"

namespace window_test {

using namespace maltavane_generated;

// False when this host cannot open a window.
inline bool open_window(DCRuntime& rt, u32 scale = 1, u64 interval = 256, u32 throttle = 0, u32 fps = 60) {
  testing::internal::CaptureStdout();
  bool ok = true;
  try {
    dc_pvr_enable_window(rt, "test", scale, interval, throttle, fps);
  } catch (const std::runtime_error&) {
    ok = false;
  }
  testing::internal::GetCapturedStdout();
  return ok;
}

}  // namespace window_test

#define OPEN_OR_SKIP(...) \
  if (!window_test::open_window(__VA_ARGS__)) GTEST_SKIP() << "no window opens on this host (no display)"
