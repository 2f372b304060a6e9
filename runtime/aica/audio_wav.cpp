// The WAV snapshot writer shared by the sound chip's capture and the CD-DA
// capture.
#include "runtime/aica/audio_wav.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/file.h"

namespace maltavane_generated {
namespace {

// Turns a PCM buffer into a finished WAV file. The publisher caps the length, builds the 44-byte
// header in memory, writes header and samples to a temporary file, then renames it over the
// target, so a reader of the path doesn't see a half-written snapshot. The byte helpers store
// fields low byte first whatever the host's byte order.
void put32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
void put16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}

bool fail(bool strict, const std::string& message) {
  if (strict) throw std::runtime_error(message);
  return false;
}

}  // namespace

std::array<u8, 44> aica_wav_header(u32 sample_rate, u32 data_bytes) {
  std::array<u8, 44> h{};
  u8* p = h.data();
  std::memcpy(p + 0, "RIFF", 4);
  put32(p + 4, data_bytes + 36);
  std::memcpy(p + 8, "WAVE", 4);
  std::memcpy(p + 12, "fmt ", 4);
  put32(p + 16, 16);
  put16(p + 20, 1);  // PCM
  put16(p + 22, 2);  // stereo
  const u32 rate = sample_rate > kWavMaxSampleRate ? kWavMaxSampleRate : sample_rate;
  put32(p + 24, rate);
  // Four bytes a frame: 44100 gives 176400. The clamp above keeps this product from wrapping, at
  // most 0xFFFFFFFC.
  put32(p + 28, rate * 4);
  put16(p + 32, 4);
  put16(p + 34, 16);
  std::memcpy(p + 36, "data", 4);
  put32(p + 40, data_bytes);
  return h;
}

bool dc_audio_publish_wav(const std::string& path, const std::vector<u8>& pcm, const char* kind, bool strict) {
  if (path.empty() || pcm.empty()) return false;
  // Longer captures lose their tail, and the cap leaves room for the header's + 36.
  const u32 data_bytes = pcm.size() > kWavMaxDataBytes ? kWavMaxDataBytes : static_cast<u32>(pcm.size());
  const std::array<u8, 44> header = aica_wav_header(44100, data_bytes);
  const std::string tmp = path + ".tmp";
  std::FILE* f = platform::open_file(tmp, "wb");
  if (!f) return fail(strict, std::string("Unable to create ") + kind + " WAV snapshot: " + tmp);
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
  ok = ok && std::fwrite(pcm.data(), 1, data_bytes, f) == data_bytes;
  // The call stands left of && so that it runs even after a failed write; likewise fclose, which
  // must release the handle on both outcomes.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) return fail(strict, std::string("Unable to write ") + kind + " WAV snapshot: " + tmp);
  if (!platform::rename_replace(tmp, path)) {
    platform::remove_file(tmp);
    return fail(strict, std::string("Unable to publish ") + kind + " WAV snapshot: " + path);
  }
  return true;
}

}  // namespace maltavane_generated
