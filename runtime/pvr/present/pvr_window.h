// The live video window: the output settings read once per process, the
// window's size and the lines it prints, and the picture a present shows.
#pragma once
#include <string>
#include <vector>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// The configured output: a size of 0x0 means none was asked for.
struct PVRVideoOutputConfig {
  i32 width = 0;
  i32 height = 0;
  bool widescreen = false;
};

// The settings from the given variable values (null = unset); "desktop"
// takes the screen size given, which is 0x0 on hosts without a screen.
ORSOMAR_API PVRVideoOutputConfig parse_video_output_config(const char* resolution, const char* aspect,
                                                           int desktop_width, int desktop_height);
// MLV_VIDEO_RESOLUTION and MLV_VIDEO_ASPECT, read once per process.
ORSOMAR_API const PVRVideoOutputConfig& video_output_config();
// MLV_VIDEO_OUTPUT_BACKEND is exactly "gdi"; read once per process.
ORSOMAR_API bool use_gdi_presentation();

// The client area of the live window and the "[VIDEO OUTPUT]" lines that
// creating it prints.
struct PVRWindowPlan {
  int width = 0;
  int height = 0;
  std::string lines;
};
// `scale` is already clamped to 1..4.
ORSOMAR_API PVRWindowPlan pvr_window_plan(const PVRVideoOutputConfig& cfg, bool gdi, u32 scale);

// The index of the soft_fb buffer a GDI present shows.
ORSOMAR_API int pvr_present_source(const DCRuntime& rt, bool read_back);

// The parser's step after each TA parameter: presents when the window is
// open, frame sync is off and present_interval packets (at least 1) went by
// since the last present.
ORSOMAR_API void pvr_progressive_present(DCRuntime& rt);

// The live window's client picture on hosts that draw into memory (null on
// hosts with a screen, or when no window is open), and its size.
ORSOMAR_API const std::vector<u32>* pvr_window_client_pixels(const DCRuntime& rt, int& width, int& height);
// The live window's host handle (a HWND on Windows) while it exists, with
// its client size; 0 when no window is open.
ORSOMAR_API u64 pvr_live_window_handle(DCRuntime& rt, int& client_width, int& client_height);
// Destroys the live window as the user's close box does (tests).
ORSOMAR_API void pvr_window_destroy_by_user(DCRuntime& rt);

}  // namespace maltavane_generated
