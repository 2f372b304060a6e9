// WAV captures and the channel-start probe; see aica_capture.h.
#include "runtime/aica/aica_capture.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/audio.h"
#include "platform/file.h"
#include "runtime/aica/aica_audio_out.h"
#include "runtime/aica/aica_control.h"
#include "runtime/aica/aica_services.h"
#include "runtime/aica/audio_wav.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/log.h"
#include "runtime/core/runtime_registry.h"
#include "runtime/core/time/steady_clock.h"
#include "runtime/devices/gdrom.h"

namespace maltavane_generated {
namespace {

constexpr u64 kNsPerSecond = 1000000000ull;
constexpr u64 kMaxHostBatch = 4096;

i16 gained(float sample, float gain) {
  const float v = sample * gain;
  if (v <= -32768.0f) return -32768;
  if (v >= 32767.0f) return 32767;
  return static_cast<i16>(v);
}

// A non-strict snapshot's status word: written, empty or failed.
const char* snapshot(const std::string& path, const std::vector<u8>& pcm, const char* kind) {
  if (pcm.empty()) return "empty";
  try {
    return dc_audio_publish_wav(path, pcm, kind, false) ? "written" : "failed";
  } catch (const std::exception&) {
    return "failed";
  }
}

std::string seconds_of(const std::vector<u8>& pcm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(pcm.size()) / 4.0 / 44100.0);
  return text;
}

}  // namespace

std::vector<u8> aica_build_channel_wav(const DCRuntime& rt, const AICAHostChannel& c) {
  if ((c.type != 0 && c.type != 1) || c.length == 0 || c.rate == 0 || c.rate > kWavMaxSampleRate) return {};
  const u64 width = c.type == 0 ? 2 : 1;
  const u64 ram = rt.aica_ram.size();
  if (c.base >= ram || ram - c.base < width * c.length) return {};
  const float v = static_cast<float>(std::min<u32>(c.volume, 255)) / 255.0f;
  const u32 p = std::min<u32>(c.pan, 255);
  const float left = (p <= 128 ? 1.0f : static_cast<float>(255 - p) / 127.0f) * v;
  const float right = (p >= 128 ? 1.0f : static_cast<float>(p) / 128.0f) * v;
  const u64 data = 4ull * c.length;
  if (data > kWavMaxDataBytes) return {};
  const std::array<u8, 44> header = aica_wav_header(c.rate, static_cast<u32>(data));
  std::vector<u8> out(header.begin(), header.end());
  out.reserve(44 + data);
  const u8* src = &rt.aica_ram[c.base];
  for (u32 i = 0; i < c.length; ++i) {
    float s;
    if (c.type == 0) {
      s = static_cast<float>(static_cast<i16>(static_cast<u16>(src[2 * i] | src[2 * i + 1] << 8)));
    } else {
      s = static_cast<float>(static_cast<i8>(src[i])) * 256.0f;
    }
    for (i16 x : {gained(s, left), gained(s, right)}) {
      out.push_back(static_cast<u8>(static_cast<u16>(x)));
      out.push_back(static_cast<u8>(static_cast<u16>(x) >> 8));
    }
  }
  return out;
}

namespace {

// The one probe sound the host plays at a time, and the machine whose
// aica_probe_wav it reads: that buffer must outlive the sound, so the sound
// is ended before the buffer is replaced or its machine goes.
struct ProbeSound {
  std::mutex mutex;
  const DCRuntime* owner = nullptr;
  AICAProbePlayer player;
};

void stop_probe_of(const DCRuntime* rt);

ProbeSound& probe_sound() {
  static ProbeSound* const sound = [] {
    auto* s = new ProbeSound;
    s->player = {platform::play_sound_async, platform::stop_sound};
    return s;
  }();
  static const bool hooked = (dc_register_runtime_detach(stop_probe_of), true);
  (void)hooked;
  return *sound;
}

void stop_probe_of(const DCRuntime* rt) {
  ProbeSound& s = probe_sound();
  std::lock_guard<std::mutex> lk(s.mutex);
  if (s.owner == nullptr || s.owner != rt) return;
  s.player.stop();
  s.owner = nullptr;
}

void play_probe_of(const DCRuntime& rt) {
  ProbeSound& s = probe_sound();
  std::lock_guard<std::mutex> lk(s.mutex);
  // a new sound replaces whatever played, another machine's included
  s.owner = s.player.play(rt.aica_probe_wav.data(), rt.aica_probe_wav.size()) ? &rt : nullptr;
}

}  // namespace

void aica_probe_use_player(AICAProbePlayer player) {
  ProbeSound& s = probe_sound();
  std::lock_guard<std::mutex> lk(s.mutex);
  if (s.owner != nullptr) s.player.stop();
  s.owner = nullptr;
  s.player = player.play && player.stop ? std::move(player)
                                        : AICAProbePlayer{platform::play_sound_async, platform::stop_sound};
}

void aica_probe_stop_sound(const DCRuntime& rt) { stop_probe_of(&rt); }

void aica_probe_channel_start(DCRuntime& rt, u32 channel) {
  if (channel >= 64) return;
  const AICAHostChannel& c = rt.aica_host_channels[channel];
  if (c.rate > kWavMaxSampleRate) {
    dc_log_out(("[AICA HLE] channel " + std::to_string(channel) + " sample rate " + std::to_string(c.rate) +
                " is too high for a WAV image\n")
                   .c_str());
    return;
  }
  std::vector<u8> image = aica_build_channel_wav(rt, c);
  if (image.empty()) {
    dc_log_out(("[AICA HLE] channel " + std::to_string(channel) + " uses unsupported/invalid sample type " +
                std::to_string(c.type) + "\n")
                   .c_str());
    return;
  }
  // the sound still playing reads the old image: end it before the image
  // goes, whether or not playback is still on
  stop_probe_of(&rt);
  rt.aica_probe_wav = std::move(image);
  // Replaced whole through a temporary file: a dump that fails half-way
  // leaves the previous one as it was.
  if (!rt.aica_wav_path.empty() &&
      !platform::write_file_atomic(rt.aica_wav_path, rt.aica_probe_wav.data(), rt.aica_probe_wav.size()))
    throw std::runtime_error("Unable to create AICA WAV dump: " + rt.aica_wav_path);
  if (rt.audio_play) play_probe_of(rt);
}

void dc_audio_probe_periodic_flush(DCRuntime& rt, u64 now_ns) {
  if ((rt.aica_wav_path.empty() && rt.cdda_wav_path.empty()) || rt.aica_wav_flush_interval == 0) return;
  if (rt.wav_capture_start == 0) {
    rt.wav_capture_start = now_ns;
    return;
  }
  if (now_ns <= rt.wav_capture_start || now_ns - rt.wav_capture_start < rt.aica_wav_flush_interval) return;
  rt.wav_capture_start = now_ns;
  const std::string cdda = snapshot(rt.cdda_wav_path, rt.cdda_wav_pcm, "CDDA");
  const std::string aica = snapshot(rt.aica_wav_path, rt.aica_wav_pcm, "AICA");
  rt.aica_wav_flushes += 1;
  const std::string line = "[AUDIO PROBE] periodic WAV flush #" + std::to_string(rt.aica_wav_flushes) +
                           " | interval=15s | cdda=" + cdda + "/" + seconds_of(rt.cdda_wav_pcm) + "s | aica=" + aica +
                           "/" + seconds_of(rt.aica_wav_pcm) + "s\n";
  dc_log_out(line.c_str());
}

void aica_host_mixer_pace(DCRuntime& rt, u64 now_ns) {
  if (!rt.audio_clock_host || !rt.audio_play) return;
  u64& last = rt.host_audio_clock[0];
  u64& rem = rt.host_audio_clock[1];
  if (last == 0) {
    last = now_ns;
    rem = 0;
    return;
  }
  if (now_ns <= last) return;
  const unsigned __int128 t = static_cast<unsigned __int128>(now_ns - last) * 44100 + rem;
  rem = static_cast<u64>(t % kNsPerSecond);
  const unsigned __int128 whole = t / kNsPerSecond;
  last = now_ns;
  u64 frames = whole > kMaxHostBatch ? kMaxHostBatch : static_cast<u64>(whole);
  if (whole > kMaxHostBatch) rt.host_audio_sync_counts[1] += static_cast<u64>(whole - kMaxHostBatch);
  rt.host_audio_sync_counts[2] = std::max(rt.host_audio_sync_counts[2], frames);
  rt.host_audio_sync_counts[0] += frames;
  for (u64 i = 0; i < frames; ++i) aica_mix_native_frame(rt);
}

void dc_aica_flush_wav(DCRuntime& rt) {
  dc_gdrom_flush_cdda_wav(rt);
  // the worker stops whether or not the sound CPU ran: a host-paced run
  // without it starts the worker as well. Its failure comes after the
  // capture is written.
  std::string failure;
  if (aica_audio_ring().started() || !aica_audio_ring().staging().empty()) failure = aica_audio_worker_stop_quiet();
  // Without the sound CPU the capture path holds the probe's dumps of the
  // started channels, which the mixer's frames must not replace.
  if (rt.arm7_enabled && !rt.aica_wav_pcm.empty())
    dc_audio_publish_wav(rt.aica_wav_path, rt.aica_wav_pcm, "AICA", true);
  if (!failure.empty()) throw std::runtime_error("AICA audio worker failed: " + failure);
}

}  // namespace maltavane_generated
