// The AICA's 64 channels as native slots: the channel register writer, the key
// pass (KYONEX), the release envelope, sample fetch for PCM16, PCM8 and the
// 4-bit ADPCM, the gains and the 44,100 Hz stereo mixer that produces one
// frame per call.
#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "runtime/aica/aica_audio_out.h"
#include "runtime/aica/aica_registers.h"
#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/devices/gdrom.h"

namespace maltavane_generated {
namespace {

constexpr u32 kKeyExecute = 0x8000;  // KYONEX
constexpr u32 kKeyOn = 0x4000;       // KYONB
constexpr u32 kLoopControl = 0x200;  // LPCTL
constexpr int kChannels = 64;
constexpr double kEnvelopeMax = 1023.0;

// clang-format off
namespace reg {
constexpr u32 kPlayControl = 0x00, kStartLow = 0x04, kLoopStart = 0x08, kLoopEnd = 0x0C;
constexpr u32 kEnvelope = 0x10, kRelease = 0x14, kPitch = 0x18, kPan = 0x24, kLevel = 0x28;
}  // namespace reg
// clang-format on

constexpr i32 kAdpcmDiff[8] = {1, 3, 5, 7, 9, 11, 13, 15};
constexpr i32 kAdpcmScale[8] = {230, 230, 230, 230, 307, 409, 512, 614};

u32 register_address(u32 offset) { return (kAicaRegisterBase + offset) & ~3u; }

// OCT, bits 11-14 of the pitch word, as a signed 4-bit number.
int octave(u32 pitch_word) {
  const int o = static_cast<int>((pitch_word >> 11) & 0xF);
  return o >= 8 ? o - 16 : o;
}

void decoder_reset(AICANativeSlot& s) {
  s.adpcm_cursor = 0;
  s.adpcm_sample = 0;
  s.adpcm_step = 127;
  s.adpcm_loop_saved = false;
  s.adpcm_loop_sample = 0;
  s.adpcm_loop_step = 127;
  for (int k = 0; k < 4; ++k) {
    s.adpcm_recent_index[k] = -1;
    s.adpcm_recent_value[k] = 0;
  }
  s.adpcm_recent_next = 0;
}

double release_rate(const AICANativeSlot& s) {
  int a = 2 * static_cast<int>(s.release_word & 0x1F);
  const int krs = static_cast<int>((s.release_word >> 10) & 0xF);
  if (krs < 15) {
    a += static_cast<int>((s.pitch_word >> 9) & 1);
    const int d = krs + octave(s.pitch_word);
    if (d > 0) a += 2 * d;
  }
  a = std::min(a, 63);
  if (a <= 1) return 0.0;
  const double ms = std::min(3.1 * std::pow(1.2, 63 - a), 120000.0);
  const double frames = ms * 44.1;
  return kEnvelopeMax / std::max(frames, 1.0);
}

void key_pass(DCRuntime& rt) {
  for (int n = 0; n < kChannels; ++n) {
    AICANativeSlot& s = rt.aica_slots[n];
    if (s.word0 & kKeyOn) {
      if (!s.active || s.released) {
        s.active = true;
        s.released = false;
        s.position = 0;
        s.envelope = 0;
        s.release_rate = 0;
        s.gains_valid = false;
        decoder_reset(s);
        s.key_ons += 1;
        rt.aica_channel_starts += 1;
      }
      rt.aica_active_mask |= u64{1} << n;
    } else if (s.active && !s.released) {
      s.released = true;
      s.release_rate = release_rate(s);
      rt.aica_release_updates += 1;
    }
  }
}

// 2^(-i/16) for i < 255, 0 from 255 on.
struct AttenuationTable {
  double v[256];
  AttenuationTable() {
    for (int i = 0; i < 255; ++i) v[i] = std::exp2(-i / 16.0);
    v[255] = 0.0;
  }
};
const AttenuationTable kAttenuation;

double gain(u32 index) { return index >= 255 ? 0.0 : kAttenuation.v[index]; }

void compute_gains(const AICANativeSlot& s, double& left, double& right) {
  const u32 env = static_cast<u32>(std::min(std::trunc(std::max(s.envelope, 0.0) * 0.25), 255.0));
  const u32 send = s.disdl != 0 ? (15u - s.disdl) * 8u : 255u;
  const u32 base = env + s.total_level + send;
  const u32 p = s.dipan & 0xF;
  const u32 pan = p == 15 ? 255 : p * 8;
  if (s.dipan & 0x10) {
    left = gain(base);
    right = gain(base + pan);
  } else {
    left = gain(base + pan);
    right = gain(base);
  }
}

// Sound RAM is 2 MiB: a mask; any other size wraps by division.
u8 ram_byte(const DCRuntime& rt, u64 address) {
  const u64 size = rt.aica_ram.size();
  return rt.aica_ram[(size & (size - 1)) == 0 ? address & (size - 1) : address % size];
}

// The first history entry that holds sample i, or 4. Branch-free: whether
// the mixer's two reads hit follows the pitch, which no predictor learns.
inline unsigned recent_entry(const AICANativeSlot& s, u32 i) {
  // A negative entry (empty) never equals an index below 2^31; no
  // non-negative entry equals one above.
  const i32 key = static_cast<i32>(i);
  const i32* r = s.adpcm_recent_index;
  unsigned k = 4;
  k = r[3] == key ? 3 : k;
  k = r[2] == key ? 2 : k;
  k = r[1] == key ? 1 : k;
  k = r[0] == key ? 0 : k;
  return key < 0 ? 4 : k;
}

#if defined(__GNUC__)
#define MLV_AICA_ALWAYS_INLINE __attribute__((always_inline))
#else
#define MLV_AICA_ALWAYS_INLINE
#endif

// A read behind the cursor that the history does not hold: back to the loop
// start (with the predictor saved there, or as it stands for the
// non-saving format) or to the start.
inline void adpcm_rewind(AICANativeSlot& s, u32 i) {
  if (s.loop_enabled && s.loop_start < s.loop_end && i >= s.loop_start) {
    if (s.format == 3) {
      s.adpcm_cursor = s.loop_start;
    } else if (s.adpcm_loop_saved) {
      s.adpcm_cursor = s.loop_start;
      s.adpcm_sample = s.adpcm_loop_sample;
      s.adpcm_step = s.adpcm_loop_step;
    } else {
      decoder_reset(s);
      s.adpcm_cursor = s.loop_start;
    }
  } else {
    decoder_reset(s);
  }
}

// The decoder's state in locals while it runs: the slot's byte-wide fields
// would otherwise make every store reload everything. Loaded once and stored
// once for both of the mixer's reads.
// Sound RAM as the mixer reads it, taken once per frame.
struct RamView {
  const u8* data;
  u64 size;
  u64 mask;  // the size less one when a power of two above 1, else 0 (division)

  explicit RamView(const DCRuntime& rt)
      : data(rt.aica_ram.data()), size(rt.aica_ram.size()), mask((size & (size - 1)) == 0 && size > 1 ? size - 1 : 0) {}
};

struct AdpcmRun {
  const u8* ram;
  u64 mask;
  u64 size;
  u64 start;
  u32 loop_start;
  bool saves_loop;
  i32* recent_index;
  u16* recent_value;
  u32 cursor;
  i32 sample;
  i32 step;
  unsigned h;

  MLV_AICA_ALWAYS_INLINE AdpcmRun(const RamView& ram_view, AICANativeSlot& s)
      : ram(ram_view.data),
        mask(ram_view.mask),
        size(ram_view.size),
        start(s.start_address),
        loop_start(s.loop_start),
        saves_loop(s.format == 2),
        recent_index(s.adpcm_recent_index),
        recent_value(s.adpcm_recent_value),
        cursor(s.adpcm_cursor),
        sample(s.adpcm_sample),
        step(s.adpcm_step),
        h(s.adpcm_recent_next & 3u) {}

  MLV_AICA_ALWAYS_INLINE void store(AICANativeSlot& s) const {
    s.adpcm_cursor = cursor;
    s.adpcm_sample = sample;
    s.adpcm_step = step;
    s.adpcm_recent_next = static_cast<u8>(h);
  }

  // Whether decoding from the cursor through sample i could pass the loop
  // point while its pair is still to be saved (it is saved at most once).
  MLV_AICA_ALWAYS_INLINE bool may_save(const AICANativeSlot& s, u32 i) const {
    return saves_loop & !s.adpcm_loop_saved & (cursor <= loop_start) & (loop_start <= i);
  }

  // One sample from the byte that holds it.
  MLV_AICA_ALWAYS_INLINE void decode(u8 byte) {
    // Branch-free: the nibble's half and sign follow no pattern a predictor
    // could learn.
    const u32 nibble = (byte >> ((cursor & 1) * 4)) & 0xF;
    const i32 diff = std::min((step * kAdpcmDiff[nibble & 7]) >> 3, 32767);
    const i32 negative = -static_cast<i32>(nibble >> 3);
    sample = std::clamp(sample + ((diff ^ negative) - negative), -32768, 32767);
    step = std::clamp((step * kAdpcmScale[nibble & 7]) >> 8, 127, 24576);
    recent_index[h] = static_cast<i32>(cursor);
    recent_value[h] = static_cast<u16>(sample);
    h = (h + 1) & 3u;
    cursor += 1;
  }

  // Decodes from the cursor through sample i into the history; `may_save`
  // holds for every cursor this run passes where the pair is to be saved.
  // The usual run (nothing to save, RAM wrapped by a mask) has a loop of
  // its own.
  MLV_AICA_ALWAYS_INLINE void run(AICANativeSlot& s, u32 i, bool may_save) {
    if (!may_save && mask != 0) [[likely]] {
      while (cursor <= i) decode(ram[(start + cursor / 2) & mask]);
      return;
    }
    while (cursor <= i) {
      if (may_save && cursor == loop_start) [[unlikely]] {
        s.adpcm_loop_saved = true;
        s.adpcm_loop_sample = sample;
        s.adpcm_loop_step = step;
      }
      const u64 at = start + cursor / 2;
      decode(ram[mask != 0 ? at & mask : at % size]);
    }
  }
};

// No channel plays a sample at or beyond this index (the loop end is 16
// bits); decoding up to one would take billions of steps, or never end at the
// top of the index range.
constexpr u32 kAdpcmIndexEnd = 0x10000;

inline i32 adpcm_sample(const RamView& ram, AICANativeSlot& s, u32 i) {
  if (i >= kAdpcmIndexEnd) [[unlikely]]
    return 0;
  if (const unsigned k = recent_entry(s, i); k < 4) return static_cast<i16>(s.adpcm_recent_value[k]);
  if (i < s.adpcm_cursor) adpcm_rewind(s, i);
  AdpcmRun d(ram, s);
  d.run(s, i, d.may_save(s, i));
  d.store(s);
  return d.sample;
}

// The mixer's two reads, i0 then i1, exactly as two single reads would
// make them; the decoder's state stays in locals from the first to the
// second when both decode. The loop-point test is made once for both runs:
// the save happens where the cursor meets the loop start, and once it has,
// the cursor is past it for the rest of the pair.
MLV_AICA_ALWAYS_INLINE inline void adpcm_pair(const RamView& ram, AICANativeSlot& s, u32 i0, u32 i1, i32& v0, i32& v1) {
  if ((i0 | i1) >= kAdpcmIndexEnd) [[unlikely]] {
    v0 = adpcm_sample(ram, s, i0);
    v1 = adpcm_sample(ram, s, i1);
    return;
  }
  // Both reads ahead of the cursor and every history entry behind it:
  // neither read can hit the history, before the run or between the two.
  const u32 cursor = s.adpcm_cursor;
  const i32* r = s.adpcm_recent_index;
  const i32 newest = std::max(std::max(r[0], r[1]), std::max(r[2], r[3]));
  if (i0 >= cursor && i1 > i0 && static_cast<i64>(newest) < static_cast<i64>(cursor)) [[likely]] {
    AdpcmRun d(ram, s);
    const bool may_save = d.may_save(s, i1);
    d.run(s, i0, may_save);
    v0 = d.sample;
    d.run(s, i1, may_save);
    d.store(s);
    v1 = d.sample;
    return;
  }
  if (const unsigned k = recent_entry(s, i0); k < 4) {
    v0 = static_cast<i16>(s.adpcm_recent_value[k]);
    v1 = adpcm_sample(ram, s, i1);
    return;
  }
  if (i0 < s.adpcm_cursor) adpcm_rewind(s, i0);
  AdpcmRun d(ram, s);
  const bool may_save = d.may_save(s, std::max(i0, i1));
  d.run(s, i0, may_save);
  v0 = d.sample;
  if (const unsigned k = recent_entry(s, i1); k < 4) {
    d.store(s);
    v1 = static_cast<i16>(s.adpcm_recent_value[k]);
  } else if (i1 < d.cursor) {
    d.store(s);
    v1 = adpcm_sample(ram, s, i1);
  } else {
    d.run(s, i1, may_save);
    d.store(s);
    v1 = d.sample;
  }
}

void append_frame(std::vector<u8>& out, i16 left, i16 right) {
  const u16 l = static_cast<u16>(left);
  const u16 r = static_cast<u16>(right);
  out.push_back(static_cast<u8>(l));
  out.push_back(static_cast<u8>(l >> 8));
  out.push_back(static_cast<u8>(r));
  out.push_back(static_cast<u8>(r >> 8));
}

MLV_AICA_ALWAYS_INLINE inline u16 fetch(DCRuntime& rt, AICANativeSlot& slot, u32 index) {
  const u64 size = rt.aica_ram.size();
  if (size == 0) return 0;
  switch (slot.format) {
    case 0: {
      const u64 at = u64{slot.start_address & ~1u} + 2 * u64{index};
      if ((size & (size - 1)) == 0) {
        const u8* p = rt.aica_ram.data();
        const u64 a = at & (size - 1);
        return static_cast<u16>(p[a] | (p[(a + 1) & (size - 1)] << 8));
      }
      return static_cast<u16>(ram_byte(rt, at) | (ram_byte(rt, at + 1) << 8));
    }
    case 1: return static_cast<u16>(static_cast<i8>(ram_byte(rt, u64{slot.start_address} + index)) * 256);
    default: return static_cast<u16>(adpcm_sample(RamView(rt), slot, index));
  }
}

// The mixer's two reads of a channel, i0 first.
MLV_AICA_ALWAYS_INLINE inline void fetch_pair(DCRuntime& rt, const RamView& ram, AICANativeSlot& slot, u32 i0, u32 i1,
                                              i32& v0, i32& v1) {
  if (slot.format >= 2 && ram.size != 0) {
    adpcm_pair(ram, slot, i0, i1, v0, v1);
    return;
  }
  if (slot.format == 0 && ram.mask != 0) {
    const u64 base = slot.start_address & ~1u;
    const u8* p = ram.data;
    const u64 a0 = (base + 2 * u64{i0}) & ram.mask;
    const u64 a1 = (base + 2 * u64{i1}) & ram.mask;
    v0 = static_cast<i16>(p[a0] | (p[(a0 + 1) & ram.mask] << 8));
    v1 = static_cast<i16>(p[a1] | (p[(a1 + 1) & ram.mask] << 8));
    return;
  }
  v0 = static_cast<i16>(fetch(rt, slot, i0));
  v1 = static_cast<i16>(fetch(rt, slot, i1));
}

i16 to_sample(double v) { return static_cast<i16>(std::trunc(std::clamp(v, -32768.0, 32767.0))); }

}  // namespace

double aica_attenuation_gain(u32 index) { return gain(index); }

void aica_channel_reg_write(DCRuntime& rt, u32 offset, u32 value) {
  if (offset >= aica_reg::kChannelRegsEnd) return;
  const u32 channel = offset / aica_reg::kChannelStride;
  const u32 r = offset & (aica_reg::kChannelStride - 1);
  const u32 low16 = value & 0xFFFF;
  AICANativeSlot& s = rt.aica_slots[channel];
  const u32 block = channel * aica_reg::kChannelStride;
  switch (r) {
    case reg::kPlayControl: {
      const u32 old_format = s.format;
      const u32 old_start = s.start_address;
      s.loop_enabled = (value & kLoopControl) != 0;
      s.word0 = value;
      s.format = static_cast<u8>((value >> 7) & 3);
      const auto low = rt.mmio_regs.find(register_address(block + reg::kStartLow));
      const u32 start_low = low == rt.mmio_regs.end() ? 0 : low->second & 0xFFFF;
      s.start_address = ((value & 0x7F) << 16) | start_low;
      if (s.format != old_format || s.start_address != old_start) decoder_reset(s);
      if (value & kKeyExecute) {
        s.word0 &= ~kKeyExecute;
        const auto word = rt.mmio_regs.find(register_address(block + reg::kPlayControl));
        if (word != rt.mmio_regs.end()) word->second &= ~kKeyExecute;
        key_pass(rt);
      }
      break;
    }
    case reg::kStartLow: {
      u32 start = (s.start_address & 0x7F0000) | low16;
      if (s.format == 0) start &= ~1u;
      if (start != s.start_address) decoder_reset(s);
      s.start_address = start;
      break;
    }
    case reg::kLoopStart:
      if (low16 != s.loop_start) decoder_reset(s);
      s.loop_start = low16;
      break;
    case reg::kLoopEnd:
      if (low16 != s.loop_end) decoder_reset(s);
      s.loop_end = low16;
      break;
    case reg::kEnvelope: s.envelope_word = low16; break;
    case reg::kRelease: s.release_word = low16; break;
    case reg::kPitch:
      s.pitch_word = value & 0x7FFF;
      s.step = (1.0 + (value & 0x3FF) / 1024.0) * std::ldexp(1.0, octave(value));
      break;
    case reg::kPan:
      s.dipan = static_cast<u8>(value & 0x1F);
      s.disdl = static_cast<u8>((value >> 8) & 0xF);
      s.gains_valid = false;
      break;
    case reg::kLevel:
      s.total_level = static_cast<u8>((value >> 8) & 0xFF);
      s.gains_valid = false;
      break;
    default: break;
  }
}

void aica_channel_key_off(DCRuntime& rt, u32 channel) {
  channel &= kChannels - 1;
  AICANativeSlot& s = rt.aica_slots[channel];
  s.active = false;
  s.released = false;
  s.gains_valid = false;
  s.word0 &= ~kKeyOn;
  const auto word = rt.mmio_regs.find(register_address(channel * aica_reg::kChannelStride + reg::kPlayControl));
  if (word != rt.mmio_regs.end()) word->second &= ~kKeyOn;
  rt.aica_active_mask &= ~(u64{1} << channel);
}

u16 aica_channel_sample(DCRuntime& rt, AICANativeSlot& slot, u32 index) { return fetch(rt, slot, index); }

void aica_channel_sample_pair(DCRuntime& rt, AICANativeSlot& slot, u32 i0, u32 i1, u16& v0, u16& v1) {
  i32 r0;
  i32 r1;
  fetch_pair(rt, RamView(rt), slot, i0, i1, r0, r1);
  v0 = static_cast<u16>(r0);
  v1 = static_cast<u16>(r1);
}

void aica_reset_slots(DCRuntime& rt) {
  for (AICANativeSlot& s : rt.aica_slots) s = AICANativeSlot{};
  rt.aica_active_mask = 0;
  rt.aica_frames = 0;
  rt.aica_nonzero_frames = 0;
  rt.aica_channel_starts = 0;
  rt.aica_release_updates = 0;
  rt.aica_wav_pcm.clear();
}

void aica_mix_native_frame(DCRuntime& rt) {
  double left = 0;
  double right = 0;
  u64 pending = rt.aica_active_mask;
  const RamView ram(rt);
  while (pending != 0) {
    const u32 n = static_cast<u32>(std::countr_zero(pending));
    pending &= pending - 1;
    AICANativeSlot& s = rt.aica_slots[n];
    if (!s.active) {
      rt.aica_active_mask &= ~(u64{1} << n);
      continue;
    }
    const u32 end = s.loop_end;
    if (end == 0) {
      aica_channel_key_off(rt, n);
      continue;
    }
    const bool looping = s.loop_enabled && s.loop_start < end;
    if (s.position >= end) {
      if (!looping) {
        aica_channel_key_off(rt, n);
        continue;
      }
      s.position = std::fmod(s.position - s.loop_start, static_cast<double>(end - s.loop_start)) + s.loop_start;
    }
    const u32 i0 = static_cast<u32>(s.position);
    u32 i1 = i0 + 1;
    if (i1 >= end) i1 = looping ? s.loop_start : i0;
    i32 r0;
    i32 r1;
    fetch_pair(rt, ram, s, i0, i1, r0, r1);
    const double s0 = r0;
    const double s1 = r1;
    const double v = s0 + (s1 - s0) * (s.position - i0);
    double gl;
    double gr;
    if (!s.released) {
      if (!s.gains_valid) {
        compute_gains(s, s.gain_left, s.gain_right);
        s.gains_valid = true;
      }
      gl = s.gain_left;
      gr = s.gain_right;
    } else {
      compute_gains(s, gl, gr);
    }
    s.position += s.step;
    if (s.released && s.release_rate > 0) {
      s.envelope += s.release_rate;
      if (s.envelope >= kEnvelopeMax) {
        s.envelope = kEnvelopeMax;
        aica_channel_key_off(rt, n);
      }
    }
    left += gl * v;
    right += gr * v;
  }
  dc_gdrom_mix_cdda_frame(rt, left, right);
  left *= rt.aica_master_gain;
  right *= rt.aica_master_gain;
  if (rt.aica_mono) left = right = (left + right) * 0.5;
  const i16 l = to_sample(left);
  const i16 r = to_sample(right);
  rt.aica_frames += 1;
  if (l != 0 || r != 0) rt.aica_nonzero_frames += 1;
  if (!rt.aica_wav_path.empty()) append_frame(rt.aica_wav_pcm, l, r);
  if (rt.audio_play) aica_audio_ring().stage_frame(l, r);
  if (rt.aica_capture_limit != 0 && rt.aica_frames >= rt.aica_capture_limit)
    throw std::runtime_error("AICA native capture complete");
}

}  // namespace maltavane_generated
