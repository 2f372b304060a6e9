// libFuzzer target: the video output settings from arbitrary environment
// values and screen sizes, the window they make and where a picture lands.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/window.h"
#include "runtime/pvr/present/pvr_window.h"

// Carries one input through three stages: settings text to configuration, configuration to window
// size, window size to picture rectangle. Each stage's limits are checked before its result feeds
// the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace maltavane_generated;
  if (size < 12) return 0;
  std::int32_t dw = 0, dh = 0;
  std::memcpy(&dw, data, 4);
  std::memcpy(&dh, data + 4, 4);
  const bool gdi = data[8] & 1;
  const bool unset_res = data[8] & 2, unset_aspect = data[8] & 4;
  const std::uint32_t scale = 1 + data[9] % 4;
  // Divides the text by proportion: with 100 bytes and data[10] at 128, the split is at 62 and
  // each string gets 50 bytes.
  const std::size_t split = 12 + (size - 12) * data[10] / 256;
  const std::string res(reinterpret_cast<const char*>(data + 12), split - 12);
  const std::string aspect(reinterpret_cast<const char*>(data + split), size - split);
  const PVRVideoOutputConfig c =
      parse_video_output_config(unset_res ? nullptr : res.c_str(), unset_aspect ? nullptr : aspect.c_str(), dw, dh);
  // Zero is allowed here but not in the window plan, which must turn it into a real size.
  if (c.width < 0 || c.width > 7680 || c.height < 0 || c.height > 4320) __builtin_trap();
  const PVRWindowPlan p = pvr_window_plan(c, gdi, scale);
  if (p.width <= 0 || p.height <= 0 || p.width > 7680 || p.height > 4320) __builtin_trap();
  // Without a configured width, the window may be at most 2560 wide.
  if (p.width > (c.width > 0 ? c.width : 2560)) __builtin_trap();
  const platform::WindowRect r = platform::letterbox_rect(p.width, p.height, c.widescreen ? 16.0 / 9.0 : 4.0 / 3.0);
  if (r.x < 0 || r.y < 0 || r.x + r.width > p.width || r.y + r.height > p.height) __builtin_trap();
  return 0;
}
