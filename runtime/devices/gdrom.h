// The built-in GD-ROM drive: the BIOS system call and its command engine,
// the disc model filled from the disc map, sector reads and the table of
// contents, and the state exchange with a disc plug-in.
#pragma once
#include <string>

#include "mlv_plugin_control.h"
#include "runtime/core/dc_types.h"
#include "runtime/devices/device_types.h"

namespace maltavane_generated {

// Indices of DCRuntime::gd_request_counts; init leaves them alone.
enum GdCounter : u32 {
  kGdRequests = 0,     // accepted send-command calls
  kGdExecs = 1,        // commands executed
  kGdSectorReads = 2,  // sectors touched by reads
  kGdReadBytes = 3,    // bytes read
};

constexpr u32 kGdTocWords = 102;

// BIOS GD-ROM system call: R4, R5 arguments, R6 superfunction (0), R7 function.
ORSOMAR_API void native_bios_gdrom(SH4Context& ctx, DCRuntime& rt);
// Executes the queued command; the result of its final publish.
ORSOMAR_API bool gd_execute_command(DCRuntime& rt);
// Resets GDHleState to its initial values (the BIOS init call).
ORSOMAR_API void gd_reset_state(DCRuntime& rt);

// Disc model.
ORSOMAR_API void dc_gdrom_load_disc_map(DCRuntime& rt, const std::string& path);
// CD-DA capture: the path (starting the capture clock) and the strict
// publish of everything played so far; false when there is nothing to write.
ORSOMAR_API void dc_gdrom_set_cdda_wav_path(DCRuntime& rt, const std::string& path);
ORSOMAR_API bool dc_gdrom_flush_cdda_wav(DCRuntime& rt);
// The statistics line, printed when a disc is mapped or requests were made.
ORSOMAR_API void dc_gdrom_print_stats(const DCRuntime& rt);
// Adds one 44,100 Hz frame of disc audio to the sound mixer's two sums.
ORSOMAR_API void dc_gdrom_mix_cdda_frame(DCRuntime& rt, double& left, double& right);
ORSOMAR_API const GDDiscTrack* gd_find_track_by_fad(const DCRuntime& rt, u32 fad);
ORSOMAR_API const GDDiscTrack* gd_find_audio_track_by_fad(const DCRuntime& rt, u32 fad);
ORSOMAR_API const GDDiscTrack* gd_find_track_by_number(const DCRuntime& rt, u32 number);
// Opens the image stream on gd_image_path for binary reading; false on failure.
ORSOMAR_API bool gd_open_image(DCRuntime& rt);
// Closes the image stream and clears its error state.
ORSOMAR_API void gd_close_image(DCRuntime& rt);

// Sector reads and the table of contents.
ORSOMAR_API void gd_read_user_data(DCRuntime& rt, u32 fad, u32 byte_offset, u32 bytes, u32 guest_destination);
ORSOMAR_API void gd_write_toc(DCRuntime& rt, u32 area, u32 guest_destination);
// The 102-word table of the built-in disc model.
ORSOMAR_API void gd_build_toc_words(const DCRuntime& rt, u32 area, u32* words);

// State exchange with the disc plug-in.
ORSOMAR_API bool gd_pull_plugin_command_state(DCRuntime& rt);
ORSOMAR_API bool gd_publish_command_state(DCRuntime& rt, bool delegated);
ORSOMAR_API bool gd_pull_plugin_cdda_state(DCRuntime& rt);
// Every field of the plug-in's CD-DA player record into gd (the pull's copy).
ORSOMAR_API void gd_copy_plugin_cdda_state(GDHleState& gd, const MLVGDROMCDDAStateV3& s);
ORSOMAR_API bool gd_pull_plugin_cdda_clock_state(DCRuntime& rt);

// Built-in CD-DA player operations used by the command engine.
ORSOMAR_API void gd_cdda_reset_audio_cursor(DCRuntime& rt, u32 fad);
ORSOMAR_API void gd_cdda_advance_one_sector(DCRuntime& rt);
// PLAY_TRACKS on the built-in player; false when the range is refused.
ORSOMAR_API bool gd_cdda_play_tracks(DCRuntime& rt, u32 first, u32 last, u32 repeat);
ORSOMAR_API void gd_cdda_play_sectors(DCRuntime& rt, u32 start, u32 end, u32 repeat);
ORSOMAR_API void gd_cdda_stop(DCRuntime& rt);

}  // namespace maltavane_generated
