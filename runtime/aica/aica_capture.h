// Diagnosis of the sound side: the channel-start probe of the sound-driver
// model, the periodic WAV snapshots and the host-paced mixer clock.
#pragma once
#include <cstddef>
#include <functional>
#include <vector>

#include "runtime/aica/aica_types.h"
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Renders a host channel as a WAV image at its own rate (empty when the
// channel cannot be rendered).
ORSOMAR_API std::vector<u8> aica_build_channel_wav(const DCRuntime& rt, const AICAHostChannel& c);
// After a start: renders the channel into aica_probe_wav, dumps it to the
// capture path and, with live playback, plays it.
ORSOMAR_API void aica_probe_channel_start(DCRuntime& rt, u32 channel);
// Ends the sound the probe plays from rt's image, if one plays. The machine's
// destructor does the same, before the image goes.
ORSOMAR_API void aica_probe_stop_sound(const DCRuntime& rt);

// How the probe's images are played: play(image, bytes) starts one
// asynchronously (false when none started) and reads the image until stop()
// returns or the next play.
struct AICAProbePlayer {
  std::function<bool(const u8*, std::size_t)> play;
  std::function<void()> stop;
};
// Puts the probe on another player (tests), ending a sound that plays; an
// empty player restores the host's.
ORSOMAR_API void aica_probe_use_player(AICAProbePlayer player);

}  // namespace maltavane_generated
