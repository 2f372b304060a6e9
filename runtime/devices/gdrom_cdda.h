// The built-in CD-DA player's side of the shared source analysis: a view of
// GDHleState and a sector source over the disc model and the image stream.
#pragma once
#include <cstddef>

#include "runtime/core/dc_types.h"
#include "runtime/devices/device_types.h"
#include "shared/devices/gdrom/cdda_player.h"
#include "shared/devices/gdrom/cdda_source.h"

namespace maltavane_generated {

// Reads audio sectors through DCRuntime's tracks and its shared image stream.
class GDCddaSource final : public mlv::gdrom::CddaSectorSource {
 public:
  explicit GDCddaSource(DCRuntime& rt);
  bool track_at(u32 fad, mlv::gdrom::CddaTrack& out) const override;
  bool read(u64 offset, u8* dst, std::size_t n) override;

 private:
  DCRuntime& rt_;
};

// The analysis fields of the record as the shared code sees them.
ORSOMAR_API mlv::gdrom::CddaSourceView gd_cdda_view(GDHleState& gd);
// The player fields of the record as the shared code sees them; the play
// position is the command state's current_fad.
ORSOMAR_API mlv::gdrom::CddaPlayerView gd_cdda_player_view(GDHleState& gd);

// Makes cdda_sector hold the analysed and repaired sector at fad; false when
// it cannot be had (counted in the record).
ORSOMAR_API bool gd_cdda_load_sector(DCRuntime& rt, u32 fad);
// Starts the analysis of a new source track.
ORSOMAR_API void gd_cdda_begin_audio_track(DCRuntime& rt, const GDDiscTrack& track);
// Names of the decisions in the statistics line.
ORSOMAR_API const char* gd_cdda_order_name(const GDHleState& gd);
ORSOMAR_API const char* gd_cdda_scramble_name(const GDHleState& gd);

}  // namespace maltavane_generated
