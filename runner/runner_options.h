// The runner's command line: a first pass for the boot options, a second for
// everything, and the application of the collected options in fixed order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/dc_types.h"

namespace hollisend {

using maltavane_generated::u32;
using maltavane_generated::u64;

struct RunnerOptions {
  std::string controller_profile;
  std::string disc_map;
  std::string external_raw_image;
  std::string aica_wav;
  std::string cdda_wav;
  std::vector<u32> peek8;
  std::vector<u32> peek16;
  std::vector<u32> peek32;
  // --pvr-dump-frames=N,N,...: the frames (from 1) kept, each in the
  // --pvr-dump path with "%u" replaced by its number.
  std::vector<u64> pvr_dump_frames;
  u32 external_raw_base = 0x8C008000u;

  bool commercial_boot = false;
  bool host_input = false;
  bool probe_skip_audio = false;
  bool probe_no_input = false;
  bool probe_video_default = false;
  bool probe_a_then_start = false;
  bool probe_start_burst = false;
  bool aica_kos_hle = false;
  bool aica_arm7 = false;
  bool kos_aica_defaults = false;
  bool aica_pvr_sync = false;
  bool aica_play = false;
  bool pvr_frame_sync = false;
  bool pvr_profile = false;
  bool perf_profile = false;
  bool pvr_gpu = false;
  bool pvr_gpu_readback = false;
  bool pvr_render_done_scheduled = false;
  bool pvr_mt = false;
  bool fast_dispatch = false;
  bool direct_dispatch = false;
  bool pvr_window = false;
  bool host_window = false;
  bool device_clock = false;
  bool device_clock_host = false;
  bool direct_game_entry = false;

  u32 direct_game_entry_pc = 0;
  u64 continuation_limit = 0;
  u64 heartbeat_ms = 0;
  u32 perf_sample_stride = 67;
  u32 tick_batch = 1;
  u64 arm7_slice = 128;
  u64 arm7_boot_slice = 32768;
  u64 aica_timer_div = 1024;
  u64 aica_timer_rate_num = 1;
  u64 aica_timer_rate_den = 1;
  u64 aica_sh4_div = 4;
  u64 host_max_catchup = 4096;
  u64 aica_capture_ms = 0;
  u32 pvr_window_scale = 1;
  u64 pvr_window_interval = 256;
  u32 pvr_window_throttle_ms = 0;
  u32 pvr_window_fps = 60;
};

// "auto" 0, "plain"/"pass-through"/"passthrough" 1, "scrambled"/"scramble" 2.
maltavane_generated::u8 parse_commercial_boot_stage(const std::string& text);

// The boot options, read before the machine is prepared.
void runner_options_pass1(int argc, char** argv, RunnerOptions& opts, maltavane_generated::DCRuntime& rt);
// Every option: immediate actions in command-line order, the rest collected.
void runner_options_pass2(int argc, char** argv, RunnerOptions& opts, maltavane_generated::SH4Context& ctx,
                          maltavane_generated::DCRuntime& rt);
// Applies the collected options; returns the entry PC of the run.
u32 runner_apply_options(const RunnerOptions& opts, maltavane_generated::SH4Context& ctx,
                         maltavane_generated::DCRuntime& rt);

extern const char* const kRunnerTitle;

}  // namespace hollisend
