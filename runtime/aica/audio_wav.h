// The WAV writer both sound captures use: 44.1 kHz (or a probe's rate)
// 16-bit stereo, replaced atomically through "<path>.tmp".
#pragma once
#include <array>
#include <string>
#include <vector>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// The largest data length a capture writes: the last whole frame under the
// 32-bit file-size limit (the RIFF length is the data length + 36).
inline constexpr u32 kWavMaxDataBytes = 0xFFFFFFD0u;

// The highest sample rate whose byte rate (4 bytes a frame) fits the header's
// 32-bit field.
inline constexpr u32 kWavMaxSampleRate = 0x3FFFFFFFu;

// The 44-byte header of a 16-bit stereo PCM file of data_bytes bytes, at a
// rate of at most kWavMaxSampleRate (a higher one is written as that).
ORSOMAR_API std::array<u8, 44> aica_wav_header(u32 sample_rate, u32 data_bytes);

// Writes one snapshot of pcm (interleaved left/right little-endian samples) to
// path. False when path or pcm is empty, or when a non-strict write fails;
// a strict one throws "Unable to create|write|publish <kind> WAV snapshot: ...".
// A failed replace keeps the old file and removes the temporary one.
ORSOMAR_API bool dc_audio_publish_wav(const std::string& path, const std::vector<u8>& pcm, const char* kind,
                                      bool strict);

}  // namespace maltavane_generated
