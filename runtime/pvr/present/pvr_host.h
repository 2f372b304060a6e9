// The PowerVR2 switches and reports the host program uses.
#pragma once
#include <string>
#include <vector>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

ORSOMAR_API void dc_pvr_refresh_fastpaths(DCRuntime& rt);
ORSOMAR_API void dc_pvr_set_dump_path(DCRuntime& rt, const std::string& path);
ORSOMAR_API void dc_pvr_set_frame_sync(DCRuntime& rt, bool on);
ORSOMAR_API void dc_pvr_set_profile(DCRuntime& rt, bool on);
ORSOMAR_API void dc_pvr_enable_window(DCRuntime& rt, const std::string& title, u32 scale, u64 interval_packets,
                                      u32 throttle_ms, u32 fps);
ORSOMAR_API void dc_pvr_close_window(DCRuntime& rt);
ORSOMAR_API void dc_pvr_print_stats(const DCRuntime& rt);
// The first statistics line, without its newline.
ORSOMAR_API std::string dc_pvr_stats_line(const DCRuntime& rt);
// The profile line (printed while profiling is on), without its newline.
ORSOMAR_API std::string dc_pvr_profile_line(const DCRuntime& rt, u64 now_ns);
// Writes the frame a dump shows as a binary PPM; throws when the file cannot be written.
// A dump replaces only a regular file (or a link to one): what else is at
// the path (a FIFO, a device, a folder) is refused (pvr_check_dump_path).
ORSOMAR_API void dc_pvr_dump_ppm(DCRuntime& rt, const std::string& path);
// Throws "PVR frame dump path exists and is not a regular file: <path>"
// when something other than a regular file, or a link to one, is at path.
ORSOMAR_API void pvr_check_dump_path(const std::string& path);
// Keeps the frames shown at the chosen flips (1 the first) instead of one
// file rewritten at every render start: each goes to `pattern` with "%u"
// replaced by its number. Throws when the pattern has no "%u" or a frame is 0.
ORSOMAR_API void dc_pvr_set_dump_frames(DCRuntime& rt, const std::string& pattern, std::vector<u64> frames);
// The file frame `n` goes to.
ORSOMAR_API std::string pvr_dump_frame_file(const std::string& pattern, u64 n);
// At a flip: writes the frame now shown when its number is a chosen one.
void pvr_dump_chosen_frame(DCRuntime& rt);
// The buffer a dump shows: soft_fb[2] after the first flip, else the newest
// finished frame (soft_fb[1]) once a pass has swapped, else soft_fb[0].
ORSOMAR_API const std::vector<u32>& pvr_dump_source(const DCRuntime& rt);
// The replay's figures as the performance report and the heartbeat print
// them, each segment led by " | ": from "pvr-ta-stage=" through "pvr-typed=",
// and "pvr-flystrip=" with the fixed text after it.
ORSOMAR_API std::string dc_pvr_replay_stage_labels(const DCRuntime& rt);
ORSOMAR_API std::string dc_pvr_replay_flystrip_label(const DCRuntime& rt);
// The strip and index figures of primitive assembly and the typed runs, in
// the same form: "pvr-stripbulk=" (after "pvr-typed="); "pvr-latestrip="
// through "pvr-stripgpu=" (after "pvr-flystrip="); "pvr-vdec=" and "pvr-idx="
// (after "pvr-ta-reg="); and the heartbeat's "pvr-long=", "pvr-xaccept=",
// "pvr-objisp=" and "pvr-dstate=" segments.
ORSOMAR_API std::string dc_pvr_strip_bulk_label(const DCRuntime& rt);
ORSOMAR_API std::string dc_pvr_strip_run_labels(const DCRuntime& rt);
ORSOMAR_API std::string dc_pvr_decode_index_labels(const DCRuntime& rt);
ORSOMAR_API std::string dc_pvr_long_label(const DCRuntime& rt);
ORSOMAR_API std::string dc_pvr_xaccept_label(const DCRuntime& rt);
ORSOMAR_API std::string dc_pvr_objisp_label(const DCRuntime& rt);
ORSOMAR_API std::string dc_pvr_dstate_label(const DCRuntime& rt);

}  // namespace maltavane_generated
