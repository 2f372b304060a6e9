// The 64 channel slots and the native mixer: the channel register writer, the
// key pass, the release rate, the gains, the three sample formats with the
// ADPCM decoder and its loop state, looping and ending samples, the output
// stage and the sample clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"

using namespace maltavane_generated;

namespace {

constexpr u32 kKeyExecute = 0x8000;
constexpr u32 kKeyOn = 0x4000;
constexpr u32 kLoop = 0x200;

std::unique_ptr<DCRuntime> make() {
  auto rt = std::make_unique<DCRuntime>();
  aica_reg_write(*rt, 0x2800, 0x000F);  // full master gain
  return rt;
}

u32 reg(u32 channel, u32 r) { return channel * 0x80 + r; }

void put16(DCRuntime& rt, u32 at, i16 v) {
  rt.aica_ram[at] = static_cast<u8>(v);
  rt.aica_ram[at + 1] = static_cast<u8>(static_cast<u16>(v) >> 8);
}

// A PCM16 channel at `start` with the given loop points, full level, centre
// pan and full send, pitch word `pitch`; not keyed.
void program(DCRuntime& rt, u32 ch, u32 start, u32 lsa, u32 lea, bool loop, u32 pitch = 0) {
  aica_reg_write(rt, reg(ch, 0x04), start & 0xFFFF);
  aica_reg_write(rt, reg(ch, 0x00), ((start >> 16) & 0x7F) | (loop ? kLoop : 0));
  aica_reg_write(rt, reg(ch, 0x08), lsa);
  aica_reg_write(rt, reg(ch, 0x0C), lea);
  aica_reg_write(rt, reg(ch, 0x18), pitch);
  aica_reg_write(rt, reg(ch, 0x24), 0x0F00);  // DISDL 15, DIPAN 0
  aica_reg_write(rt, reg(ch, 0x28), 0x0000);  // TL 0
}

void key(DCRuntime& rt, u32 ch, bool on) {
  const u32 w0 = rt.aica_slots[ch].word0 & ~(kKeyOn | kKeyExecute);
  aica_reg_write(rt, reg(ch, 0x00), w0 | (on ? kKeyOn : 0) | kKeyExecute);
}

struct Frame {
  i16 left, right;
};

Frame last_frame(const DCRuntime& rt) {
  const std::vector<u8>& p = rt.aica_wav_pcm;
  const std::size_t n = p.size();
  return {static_cast<i16>(p[n - 4] | (p[n - 3] << 8)), static_cast<i16>(p[n - 2] | (p[n - 1] << 8))};
}

Frame mix(DCRuntime& rt) {
  aica_mix_native_frame(rt);
  return last_frame(rt);
}

// Sample i of a ramp at `start` is i * 100.
void ramp(DCRuntime& rt, u32 start, u32 count) {
  for (u32 i = 0; i < count; ++i) put16(rt, start + 2 * i, static_cast<i16>(i * 100));
}

}  // namespace

TEST(AicaChannels, AttenuationIsSixDecibelsPerSixteenSteps) {
  struct Row {
    u32 index;
    double gain;
  };
  // clang-format off
  const Row rows[] = {
      {0, 1.0}, {16, 0.5}, {32, 0.25}, {8, 0.70710678118654757}, {1, 0.95760328069857365},
      {240, 1.0 / 32768}, {254, 1.6639827463764308e-05}, {255, 0.0}, {256, 0.0}, {1000, 0.0},
  };
  // clang-format on
  for (const Row& row : rows) EXPECT_NEAR(aica_attenuation_gain(row.index), row.gain, 1e-9) << row.index;
}

TEST(AicaChannels, PitchWordGivesTheStep) {
  struct Row {
    u32 value;
    double step;
  };
  // clang-format off
  const Row rows[] = {
      {0x0000, 1.0}, {0x7800, 0.5},          // OCT -1, FNS 0
      {0x0A00, 3.0},                          // OCT 1, FNS 512
      {0x4000, 1.0 / 256},                    // OCT -8
      {0x3BFF, (1.0 + 1023.0 / 1024) * 128},  // OCT 7, FNS 1023
      {0xFC00, 0.5},                          // bits 15 and 10 are not FNS: OCT -1, FNS 0
  };
  // clang-format on
  for (const Row& row : rows) {
    auto rt = make();
    aica_reg_write(*rt, reg(3, 0x18), row.value);
    EXPECT_DOUBLE_EQ(rt->aica_slots[3].step, row.step) << std::hex << row.value;
    EXPECT_EQ(rt->aica_slots[3].pitch_word, row.value & 0x7FFF);
  }
}

TEST(AicaChannels, StartAddressComesFromBothWords) {
  auto rt = make();
  aica_reg_write(*rt, reg(1, 0x04), 0x1235);
  EXPECT_EQ(rt->aica_slots[1].start_address, 0x1234u) << "PCM16 keeps an even start";
  aica_reg_write(*rt, reg(1, 0x00), 0x00FF);  // PCM8, high bits 0x7F
  EXPECT_EQ(rt->aica_slots[1].format, 1u);
  EXPECT_EQ(rt->aica_slots[1].start_address, 0x7F1235u) << "the stored low word, as written";
  aica_reg_write(*rt, reg(1, 0x04), 0xABCD);
  EXPECT_EQ(rt->aica_slots[1].start_address, 0x7FABCDu);
  aica_reg_write(*rt, reg(1, 0x00), 0x0301);  // loop, ADPCM, high bits 1
  EXPECT_TRUE(rt->aica_slots[1].loop_enabled);
  EXPECT_EQ(rt->aica_slots[1].format, 2u);
  EXPECT_EQ(rt->aica_slots[1].start_address, 0x1ABCDu);
  aica_reg_write(*rt, 0x2000 + 0x04, 0x5555);  // beyond the channels: no slot changes
  EXPECT_EQ(rt->aica_slots[0].start_address, 0u);
}

TEST(AicaChannels, DecoderRestartsOnlyWhenItsInputsChange) {
  struct Row {
    u32 offset, value;
    bool reset;
  };
  // clang-format off
  const Row rows[] = {
      {0x08, 0x0010, false}, {0x08, 0x0011, true}, {0x0C, 0x0100, false}, {0x0C, 0x10100, false},
      {0x0C, 0x0101, true},  {0x04, 0x0000, false}, {0x04, 0x0002, true}, {0x00, 0x0100, false},
      {0x00, 0x0180, true},  {0x00, 0x0101, true},  {0x10, 0x1234, false}, {0x18, 0x0800, false},
  };
  // clang-format on
  for (const Row& row : rows) {
    auto rt = make();
    AICANativeSlot& s = rt->aica_slots[7];
    s.format = 2;
    s.word0 = 0x0100;
    s.loop_start = 0x10;
    s.loop_end = 0x100;
    s.adpcm_cursor = 9;
    s.adpcm_sample = 500;
    aica_reg_write(*rt, reg(7, row.offset), row.value);
    EXPECT_EQ(s.adpcm_cursor == 0 && s.adpcm_sample == 0, row.reset) << std::hex << row.offset << " " << row.value;
  }
}

TEST(AicaChannels, KeyPassStartsEveryKeyedChannelOnce) {
  auto rt = make();
  program(*rt, 2, 0, 0, 100, false);
  program(*rt, 5, 0, 0, 100, false);
  aica_reg_write(*rt, reg(2, 0x00), kKeyOn);  // KYONB without KYONEX: nothing yet
  EXPECT_FALSE(rt->aica_slots[2].active);
  aica_reg_write(*rt, reg(5, 0x00), kKeyOn | kKeyExecute);
  EXPECT_TRUE(rt->aica_slots[2].active);
  EXPECT_TRUE(rt->aica_slots[5].active);
  EXPECT_EQ(rt->aica_active_mask, (1ull << 2) | (1ull << 5));
  EXPECT_EQ(rt->aica_channel_starts, 2u);
  EXPECT_EQ(aica_reg_read(*rt, reg(5, 0x00)) & kKeyExecute, 0u) << "KYONEX is not kept";
  EXPECT_EQ(rt->aica_slots[5].word0 & kKeyExecute, 0u);

  rt->aica_slots[2].position = 42.5;
  key(*rt, 5, true);  // both still keyed: a playing, unreleased channel is not restarted
  EXPECT_EQ(rt->aica_slots[2].position, 42.5);
  EXPECT_EQ(rt->aica_channel_starts, 2u);
  EXPECT_EQ(rt->aica_slots[2].key_ons, 1u);

  key(*rt, 2, false);
  EXPECT_TRUE(rt->aica_slots[2].released);
  EXPECT_TRUE(rt->aica_slots[2].active);
  EXPECT_EQ(rt->aica_release_updates, 1u);
  key(*rt, 2, true);  // a released channel starts again from the top
  EXPECT_FALSE(rt->aica_slots[2].released);
  EXPECT_EQ(rt->aica_slots[2].position, 0.0);
  EXPECT_EQ(rt->aica_slots[2].key_ons, 2u);
  EXPECT_EQ(rt->aica_channel_starts, 3u);
}

TEST(AicaChannels, KeyOffStopsTheChannelAndClearsKeyOn) {
  auto rt = make();
  program(*rt, 9, 0, 0, 100, false);
  key(*rt, 9, true);
  aica_channel_key_off(*rt, 9);
  EXPECT_FALSE(rt->aica_slots[9].active);
  EXPECT_EQ(rt->aica_active_mask, 0u);
  EXPECT_EQ(rt->aica_slots[9].word0 & kKeyOn, 0u);
  EXPECT_EQ(aica_reg_read(*rt, reg(9, 0x00)) & kKeyOn, 0u);
}

TEST(AicaChannels, ReleaseRateFollowsRateKeyScalingAndOctave) {
  struct Row {
    u32 release_word, pitch;
    int a;  // the effective rate, worked out by hand
  };
  // clang-format off
  const Row rows[] = {
      {0x3C00 | 0x00, 0x0000, 0},   // RR 0, KRS 15
      {0x3C00 | 0x01, 0x0000, 2},   // RR 1: the slowest release, capped at 120 s
      {0x3C00 | 0x1F, 0x0200, 62},  // KRS 15 ignores FNS bit 9 and the octave
      {0x3800 | 0x10, 0x0A00, 63},  // KRS 14, OCT 1, FNS bit 9: 32 + 1 + 30, capped
      {0x0800 | 0x04, 0x6800, 8},   // KRS 2, OCT -3: d < 0 adds nothing
      {0x0000 | 0x04, 0x0200, 9},   // KRS 0, FNS bit 9
      {0x0000 | 0x00, 0x0200, 1},   // A = 1: the envelope never moves
      {0x0C00 | 0x03, 0x1000, 16},  // KRS 3, OCT 2: 6 + 2 * 5
  };
  // clang-format on
  for (const Row& row : rows) {
    auto rt = make();
    program(*rt, 0, 0, 0, 100, false, row.pitch);
    aica_reg_write(*rt, reg(0, 0x14), row.release_word);
    key(*rt, 0, true);
    key(*rt, 0, false);
    double expected = 0;
    if (row.a > 1) expected = 1023.0 / (std::min(3.1 * std::pow(1.2, 63 - row.a), 120000.0) * 44.1);
    EXPECT_NEAR(rt->aica_slots[0].release_rate, expected, 1e-12) << std::hex << row.release_word;
  }
  EXPECT_NEAR(1023.0 / (120000.0 * 44.1), 1.933e-4, 1e-7) << "the cap of the RR 1 row";
}

TEST(AicaChannels, GainsFromLevelSendPanAndEnvelope) {
  struct Row {
    u32 pan_word, tl;
    double envelope;
    double left, right;
  };
  const double g24 = std::exp2(-24.0 / 16);
  // clang-format off
  const Row rows[] = {
      {0x0F00, 0, 0, 1.0, 1.0},
      {0x0000, 0, 0, 0.0, 0.0},            // DISDL 0
      {0x0F00, 255, 0, 0.0, 0.0},          // TL 255
      {0x0F0F, 0, 0, 0.0, 1.0},            // DIPAN 0x0F silences the left side
      {0x0F1F, 0, 0, 1.0, 0.0},            // DIPAN 0x1F the right side
      {0x0F04, 0, 0, 0.25, 1.0},           // pan 32 steps to the right
      {0x0F14, 0, 0, 1.0, 0.25},
      {0x0E00, 16, 0, g24, g24},           // TL 16 and DISDL 14: 24 steps
      {0x0F00, 0, 64, 0.5, 0.5},           // envelope 64: 16 steps
      {0x0F00, 0, 1023, 0.0, 0.0},         // envelope 1023: 255 steps
      {0x0F00, 0, -50, 1.0, 1.0},          // a negative envelope counts as 0
  };
  // clang-format on
  for (const Row& row : rows) {
    auto rt = make();
    rt->aica_wav_path = "capture.wav";
    ramp(*rt, 0, 4);
    put16(*rt, 0, 16384);
    put16(*rt, 2, 16384);
    program(*rt, 0, 0, 0, 4, false);
    aica_reg_write(*rt, reg(0, 0x24), row.pan_word);
    aica_reg_write(*rt, reg(0, 0x28), row.tl << 8);
    key(*rt, 0, true);
    if (row.envelope != 0) {
      rt->aica_slots[0].released = true;  // the envelope counts only while released
      rt->aica_slots[0].envelope = row.envelope;
    }
    const Frame f = mix(*rt);
    EXPECT_EQ(f.left, static_cast<i16>(std::trunc(16384 * row.left))) << std::hex << row.pan_word;
    EXPECT_EQ(f.right, static_cast<i16>(std::trunc(16384 * row.right))) << std::hex << row.pan_word;
  }
}

TEST(AicaChannels, SampleFormatsAndWrap) {
  auto rt = make();
  AICANativeSlot s;
  s.format = 0;
  s.start_address = 0x1FFFFF;  // PCM16 uses the even address below it
  rt->aica_ram[0x1FFFFE] = 0x34;
  rt->aica_ram[0x1FFFFF] = 0x12;
  rt->aica_ram[0] = 0xCD;
  rt->aica_ram[1] = 0xAB;
  EXPECT_EQ(aica_channel_sample(*rt, s, 0), 0x1234u);
  EXPECT_EQ(aica_channel_sample(*rt, s, 1), 0xABCDu) << "wraps to the start of sound RAM";
  s.start_address = 0x3FFFFE;  // 23-bit addresses wrap modulo the 2 MiB
  EXPECT_EQ(aica_channel_sample(*rt, s, 0), 0x1234u);

  s.format = 1;
  s.start_address = 0x100;
  rt->aica_ram[0x100] = 0x80;
  rt->aica_ram[0x101] = 0x7F;
  rt->aica_ram[0x102] = 0xFF;
  EXPECT_EQ(aica_channel_sample(*rt, s, 0), 0x8000u);
  EXPECT_EQ(aica_channel_sample(*rt, s, 1), 0x7F00u);
  EXPECT_EQ(aica_channel_sample(*rt, s, 2), 0xFF00u);

  rt->aica_ram.clear();
  EXPECT_EQ(aica_channel_sample(*rt, s, 0), 0u) << "no sound RAM reads as silence";
}

TEST(AicaChannels, AdpcmDecodesFromTheStoredNibbles) {
  struct Row {
    std::vector<u8> bytes;
    std::vector<i16> samples;
    i32 final_step;
  };
  const Row rows[] = {
      {{0x91}, {47, 0}, 127},       // low nibble first; the step stays at its floor
      {{0x77}, {238, 808}, 729},    // 7: diff (127 * 15) >> 3, step * 614 >> 8
      {{0x8F}, {-238, -276}, 273},  // F: down by 238; 8: down by (304 * 1) >> 3
      {{0x11, 0x11}, {47, 94, 141, 188}, 127},
  };
  for (const Row& row : rows) {
    auto rt = make();
    for (std::size_t i = 0; i < row.bytes.size(); ++i) rt->aica_ram[0x400 + i] = row.bytes[i];
    AICANativeSlot s;
    s.format = 2;
    s.start_address = 0x400;
    s.loop_end = 100;
    for (u32 i = 0; i < row.samples.size(); ++i)
      EXPECT_EQ(static_cast<i16>(aica_channel_sample(*rt, s, i)), row.samples[i]) << std::hex << int{row.bytes[0]};
    EXPECT_EQ(s.adpcm_step, row.final_step);
    EXPECT_EQ(s.adpcm_cursor, row.samples.size());
  }
}

// The last sample a channel can play is 65,534 (its loop end is 16 bits):
// decoding stops there, and an index beyond it (up to the top of the range,
// where the decoder's cursor would wrap) is 0 and leaves the decoder alone.
TEST(AicaChannels, AdpcmReadsBeyondAnyLoopEndDecodeNothing) {
  auto rt = make();
  for (u32 i = 0; i < 0x8000; ++i) rt->aica_ram[0x1000 + i] = 0x11;  // up 47 per sample
  AICANativeSlot s;
  s.format = 2;
  s.start_address = 0x1000;
  EXPECT_EQ(static_cast<i16>(aica_channel_sample(*rt, s, 2)), 141);
  EXPECT_EQ(aica_channel_sample(*rt, s, 0xFFFF), 32767) << "the last index still decodes";
  EXPECT_EQ(s.adpcm_cursor, 0x10000u);
  for (const u32 i : {0x10000u, 0x12345678u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(aica_channel_sample(*rt, s, i), 0);
    EXPECT_EQ(s.adpcm_cursor, 0x10000u);
    EXPECT_EQ(s.adpcm_sample, 32767);
    u16 v0 = 1;
    u16 v1 = 1;
    aica_channel_sample_pair(*rt, s, i, 0xFFFF, v0, v1);
    EXPECT_EQ(v0, 0);
    EXPECT_EQ(v1, 32767) << "the other read of the pair is made as a single read";
    aica_channel_sample_pair(*rt, s, 0xFFFF, i, v0, v1);
    EXPECT_EQ(v0, 32767);
    EXPECT_EQ(v1, 0);
    EXPECT_EQ(s.adpcm_cursor, 0x10000u);
  }
}

TEST(AicaChannels, AdpcmSaturatesPredictorAndStep) {
  auto rt = make();
  for (u32 i = 0; i < 32; ++i) rt->aica_ram[i] = 0x77;
  AICANativeSlot s;
  s.format = 2;
  i16 last = 0;
  for (u32 i = 0; i < 64; ++i) {
    const i16 v = static_cast<i16>(aica_channel_sample(*rt, s, i));
    EXPECT_GE(v, last);
    last = v;
  }
  EXPECT_EQ(last, 32767);
  EXPECT_EQ(s.adpcm_step, 24576);
  for (u32 i = 0; i < 32; ++i) rt->aica_ram[i] = 0xFF;
  AICANativeSlot down;
  down.format = 2;
  for (u32 i = 0; i < 64; ++i) last = static_cast<i16>(aica_channel_sample(*rt, down, i));
  EXPECT_EQ(last, -32768);
}

TEST(AicaChannels, AdpcmHistoryAndBackwardSteps) {
  auto rt = make();
  for (u32 i = 0; i < 8; ++i) rt->aica_ram[i] = 0x11;  // every sample 47 above the last
  AICANativeSlot s;
  s.format = 2;
  s.loop_end = 16;
  for (u32 i = 0; i < 6; ++i) aica_channel_sample(*rt, s, i);
  EXPECT_EQ(static_cast<i16>(aica_channel_sample(*rt, s, 3)), 188) << "from the history";
  EXPECT_EQ(s.adpcm_cursor, 6u) << "no re-decoding";
  EXPECT_EQ(static_cast<i16>(aica_channel_sample(*rt, s, 1)), 94) << "before the history: decoded from the start";
  EXPECT_EQ(s.adpcm_cursor, 2u);
}

TEST(AicaChannels, AdpcmLoopJumpKeepsOrRestoresThePredictor) {
  struct Row {
    u8 format;
    bool loop;
    i16 again;  // sample 2 after samples 0..7
  };
  // clang-format off
  const Row rows[] = {
      {2, true, 141},    // resumes with the state saved when it first reached LSA
      {3, true, 423},    // continues from the current predictor (376)
      {2, false, 141},   // no loop: decoded again from the start
  };
  // clang-format on
  for (const Row& row : rows) {
    auto rt = make();
    for (u32 i = 0; i < 8; ++i) rt->aica_ram[i] = 0x11;
    AICANativeSlot s;
    s.format = row.format;
    s.loop_enabled = row.loop;
    s.loop_start = 2;
    s.loop_end = 8;
    for (u32 i = 0; i < 8; ++i) aica_channel_sample(*rt, s, i);
    EXPECT_EQ(static_cast<i16>(aica_channel_sample(*rt, s, 2)), row.again) << int{row.format};
    EXPECT_EQ(s.adpcm_cursor, 3u);
    EXPECT_EQ(s.adpcm_loop_saved, row.format == 2);
  }
}

// The decoder as written out plainly, one sample at a time, with its
// history, loop-point save and rewinds.
struct PlainAdpcm {
  u32 cursor = 0;
  i32 sample = 0, step = 127;
  bool saved = false;
  i32 saved_sample = 0, saved_step = 127;
  i32 index[4] = {-1, -1, -1, -1};
  u16 value[4] = {};
  u32 next = 0;

  template <class Ram>
  i16 read(const Ram& ram, const AICANativeSlot& s, u32 i) {
    for (int k = 0; k < 4; ++k)
      if (index[k] >= 0 && static_cast<u32>(index[k]) == i) return static_cast<i16>(value[k]);
    if (i < cursor) {
      const bool in_loop = s.loop_enabled && s.loop_start < s.loop_end && i >= s.loop_start;
      if (in_loop && s.format == 3) {
        cursor = s.loop_start;
      } else if (in_loop && saved) {
        cursor = s.loop_start;
        sample = saved_sample;
        step = saved_step;
      } else {
        *this = PlainAdpcm{};
        if (in_loop) cursor = s.loop_start;
      }
    }
    static constexpr i32 kDiff[8] = {1, 3, 5, 7, 9, 11, 13, 15};
    static constexpr i32 kScale[8] = {230, 230, 230, 230, 307, 409, 512, 614};
    while (cursor <= i) {
      if (s.format == 2 && !saved && cursor == s.loop_start) {
        saved = true;
        saved_sample = sample;
        saved_step = step;
      }
      const u8 byte = ram[(s.start_address + cursor / 2) & (ram.size() - 1)];
      const u32 n = cursor % 2 == 0 ? byte & 15 : byte >> 4;
      const i32 diff = std::min((step * kDiff[n & 7]) >> 3, 32767);
      sample = std::clamp(n & 8 ? sample - diff : sample + diff, -32768, 32767);
      step = std::clamp((step * kScale[n & 7]) >> 8, 127, 24576);
      index[next] = static_cast<i32>(cursor);
      value[next] = static_cast<u16>(sample);
      next = (next + 1) % 4;
      cursor += 1;
    }
    return static_cast<i16>(sample);
  }
};

namespace {

// 128 random bytes at 0x800 and a slot that reads them as ADPCM (either
// format) with a random loop, or none, or one that ends where it starts.
AICANativeSlot random_adpcm_stream(std::mt19937& rng, DCRuntime& rt) {
  for (u32 i = 0; i < 128; ++i) rt.aica_ram[0x800 + i] = static_cast<u8>(rng());
  AICANativeSlot s;
  s.format = static_cast<u8>(2 + rng() % 2);
  s.start_address = 0x800;
  s.loop_enabled = rng() % 4 != 0;
  s.loop_start = rng() % 40;
  s.loop_end = rng() % 8 == 0 ? s.loop_start : s.loop_start + 1 + rng() % 200;
  return s;
}

// The sample the mixer might read after `i`: a few on, near the loop start,
// or anywhere.
u32 next_read(std::mt19937& rng, const AICANativeSlot& s, u32 i) {
  switch (rng() % 8) {
    case 0: return rng() % 250;
    case 1: return s.loop_start + rng() % 3;
    default: return i + rng() % 4;
  }
}

// The slot's whole decoder state against the plain decoder's.
void expect_same_decoder_state(const AICANativeSlot& s, const PlainAdpcm& plain) {
  ASSERT_EQ(s.adpcm_cursor, plain.cursor);
  ASSERT_EQ(s.adpcm_sample, plain.sample);
  ASSERT_EQ(s.adpcm_step, plain.step);
  ASSERT_EQ(s.adpcm_loop_saved, plain.saved);
  if (plain.saved) {
    ASSERT_EQ(s.adpcm_loop_sample, plain.saved_sample);
    ASSERT_EQ(s.adpcm_loop_step, plain.saved_step);
  }
  ASSERT_EQ(s.adpcm_recent_next, plain.next);
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(s.adpcm_recent_index[k], plain.index[k]);
    ASSERT_EQ(s.adpcm_recent_value[k], plain.value[k]);
  }
}

}  // namespace

// Random nibble streams read in random orders (runs forward by a few samples
// as the mixer reads, repeats, jumps back into the loop or before it): every
// sample and the whole decoder state equal the plain decoder's, both formats,
// with and without a loop.
TEST(AicaChannels, AdpcmDecoderEqualsThePlainOneOverRandomStreams) {
  std::mt19937 rng(22);
  auto rt = make();
  for (int trial = 0; trial < 200; ++trial) {
    AICANativeSlot s = random_adpcm_stream(rng, *rt);
    PlainAdpcm plain;
    u32 i = 0;
    for (int read = 0; read < 300; ++read) {
      i = next_read(rng, s, i);
      const i16 want = plain.read(rt->aica_ram, s, i);
      ASSERT_EQ(static_cast<i16>(aica_channel_sample(*rt, s, i)), want) << "trial " << trial << " read " << read;
      ASSERT_NO_FATAL_FAILURE(expect_same_decoder_state(s, plain)) << "trial " << trial << " read " << read;
    }
  }
}

// The mixer's pair of reads (the next sample, the loop start past the end,
// the same sample at the end, now and then anywhere) against two plain
// reads in that order: both samples and the whole decoder state equal.
TEST(AicaChannels, AdpcmPairReadsEqualTwoPlainReads) {
  std::mt19937 rng(2222);
  auto rt = make();
  for (int trial = 0; trial < 200; ++trial) {
    AICANativeSlot s = random_adpcm_stream(rng, *rt);
    PlainAdpcm plain;
    u32 i0 = 0;
    for (int read = 0; read < 300; ++read) {
      i0 = next_read(rng, s, i0);
      u32 i1 = i0 + 1;
      switch (rng() % 8) {
        case 0: i1 = s.loop_start; break;
        case 1: i1 = i0; break;
        case 2: i1 = rng() % 250; break;
        default: break;
      }
      const i16 want0 = plain.read(rt->aica_ram, s, i0);
      const i16 want1 = plain.read(rt->aica_ram, s, i1);
      u16 got0 = 0;
      u16 got1 = 0;
      aica_channel_sample_pair(*rt, s, i0, i1, got0, got1);
      ASSERT_EQ(static_cast<i16>(got0), want0) << "trial " << trial << " read " << read;
      ASSERT_EQ(static_cast<i16>(got1), want1) << "trial " << trial << " read " << read;
      ASSERT_NO_FATAL_FAILURE(expect_same_decoder_state(s, plain)) << "trial " << trial << " read " << read;
    }
  }
}

// The pair of reads against two single reads for each format where sound RAM
// wraps, with a power-of-two size (a mask) and another (a division).
TEST(AicaChannels, PairReadsWrapSoundRamLikeSingleReads) {
  auto rt = make();
  for (const u64 size : {u64{2} << 20, u64{3001}}) {
    rt->aica_ram.resize(size);
    for (u64 i = 0; i < 64; ++i) {  // the reads' bytes, both sides of the wrap
      rt->aica_ram[i] = static_cast<u8>(i * 37 + 11);
      rt->aica_ram[size - 1 - i] = static_cast<u8>(i * 53 + 5);
    }
    for (const u8 format : {u8{0}, u8{1}, u8{2}}) {
      AICANativeSlot single;
      single.format = format;
      single.start_address = static_cast<u32>(size - 5) & (format == 0 ? ~1u : ~0u);
      single.loop_end = 64;
      AICANativeSlot pair = single;
      for (u32 i = 0; i < 24; i += 1 + i % 3) {
        const u32 j = i % 5 == 4 ? 0 : i + 1;
        const u16 want0 = aica_channel_sample(*rt, single, i);
        const u16 want1 = aica_channel_sample(*rt, single, j);
        u16 got0 = 0;
        u16 got1 = 0;
        aica_channel_sample_pair(*rt, pair, i, j, got0, got1);
        EXPECT_EQ(got0, want0) << size << " format " << int{format} << " sample " << i;
        EXPECT_EQ(got1, want1) << size << " format " << int{format} << " sample " << j;
      }
    }
  }
}

TEST(AicaChannels, LoopRunsFromLoopStartAndInterpolatesAcrossTheJump) {
  auto rt = make();
  rt->aica_wav_path = "capture.wav";
  ramp(*rt, 0, 20);
  program(*rt, 0, 0, 10, 20, true);
  key(*rt, 0, true);
  std::vector<i16> got;
  for (int f = 0; f < 40; ++f) got.push_back(mix(*rt).left);
  for (int f = 0; f < 20; ++f) EXPECT_EQ(got[f], f * 100) << f;
  for (int f = 20; f < 40; ++f) EXPECT_EQ(got[f], (10 + (f - 20) % 10) * 100) << f;

  auto half = make();  // step 0.5: position 19.5 mixes samples 19 and 10
  half->aica_wav_path = "capture.wav";
  ramp(*half, 0, 20);
  program(*half, 0, 0, 10, 20, true, 0x7800);
  key(*half, 0, true);
  for (int f = 0; f < 39; ++f) mix(*half);
  EXPECT_EQ(mix(*half).left, 1450);
  EXPECT_EQ(mix(*half).left, 1000);
  EXPECT_EQ(aica_reg_read(*half, 0x2814), 10u) << "the play position after the jump";
}

TEST(AicaChannels, EndingSamplesStopTheChannel) {
  struct Row {
    u32 lsa, lea;
    bool loop;
    int sounding;  // frames that carry sound before the channel stops
  };
  // clang-format off
  const Row rows[] = {
      {0, 0, false, 0},   // LEA 0 stops in the first frame
      {0, 3, false, 3},   // the frame that reaches LEA contributes nothing
      {5, 3, true, 3},    // looping with LSA beyond LEA ends like no loop
      {3, 3, true, 3},
  };
  // clang-format on
  for (const Row& row : rows) {
    auto rt = make();
    rt->aica_wav_path = "capture.wav";
    for (u32 i = 0; i < 8; ++i) put16(*rt, 2 * i, 1000);
    program(*rt, 4, 0, row.lsa, row.lea, row.loop);
    key(*rt, 4, true);
    for (int f = 0; f < row.sounding; ++f) EXPECT_EQ(mix(*rt).left, 1000) << row.lea << " frame " << f;
    EXPECT_EQ(mix(*rt).left, 0) << row.lea;
    EXPECT_FALSE(rt->aica_slots[4].active);
    EXPECT_EQ(rt->aica_active_mask, 0u);
  }
}

TEST(AicaChannels, ReleaseWithRateZeroSoundsUntilTheSampleEnds) {
  auto rt = make();
  rt->aica_wav_path = "capture.wav";
  for (u32 i = 0; i < 8; ++i) put16(*rt, 2 * i, 1000);
  program(*rt, 0, 0, 0, 4, false);
  aica_reg_write(*rt, reg(0, 0x14), 0x3C00);  // RR 0, KRS 15
  key(*rt, 0, true);
  key(*rt, 0, false);
  for (int f = 0; f < 4; ++f) EXPECT_EQ(mix(*rt).left, 1000);
  EXPECT_TRUE(rt->aica_slots[0].released);
  EXPECT_EQ(mix(*rt).left, 0);
  EXPECT_FALSE(rt->aica_slots[0].active);
}

TEST(AicaChannels, ReleaseEnvelopeFadesAndKeysOff) {
  auto rt = make();
  rt->aica_wav_path = "capture.wav";
  for (u32 i = 0; i < 8; ++i) put16(*rt, 2 * i, 16384);
  program(*rt, 0, 0, 0, 8, true);
  aica_reg_write(*rt, reg(0, 0x14), 0x3C00 | 0x1F);  // A 62: 164 frames to silence
  key(*rt, 0, true);
  key(*rt, 0, false);
  const double rate = rt->aica_slots[0].release_rate;
  ASSERT_GT(rate, 0.0);
  EXPECT_EQ(mix(*rt).left, 16384) << "the first released frame is at full level";
  EXPECT_DOUBLE_EQ(rt->aica_slots[0].envelope, rate);
  const int frames = static_cast<int>(std::ceil(1023.0 / rate));
  int mixed = 1;
  while (rt->aica_slots[0].active && mixed < 1000) {
    mix(*rt);
    ++mixed;
  }
  EXPECT_EQ(mixed, frames) << "keyed off in the frame the envelope reached 1023";
  EXPECT_EQ(rt->aica_slots[0].envelope, 1023.0);
  EXPECT_EQ(mix(*rt).left, 0);
}

TEST(AicaChannels, OutputStage) {
  struct Row {
    u32 master;
    u32 pan_word;
    i16 sample;
    int channels;
    Frame out;
  };
  // clang-format off
  const Row rows[] = {
      {0x000F, 0x0F00, 1000, 1, {1000, 1000}},
      {0x0000, 0x0F00, 1000, 1, {0, 0}},              // master volume 0: silence
      {0x000D, 0x0F00, 1001, 1, {500, 500}},          // gain 0.5, truncated toward zero
      {0x000D, 0x0F00, -1001, 1, {-500, -500}},
      {0x800F, 0x0F1F, 1000, 1, {500, 500}},          // mono: (L + R) / 2
      {0x000F, 0x0F00, 30000, 2, {32767, 32767}},     // clamped
      {0x000F, 0x0F00, -30000, 2, {-32768, -32768}},
  };
  // clang-format on
  for (const Row& row : rows) {
    auto rt = make();
    rt->aica_wav_path = "capture.wav";
    aica_reg_write(*rt, 0x2800, row.master);
    for (u32 i = 0; i < 4; ++i) put16(*rt, 2 * i, row.sample);
    for (int c = 0; c < row.channels; ++c) {
      program(*rt, c, 0, 0, 4, false);
      aica_reg_write(*rt, reg(c, 0x24), row.pan_word);
      key(*rt, c, true);
    }
    const Frame f = mix(*rt);
    EXPECT_EQ(f.left, row.out.left) << std::hex << row.master << " " << std::dec << row.sample;
    EXPECT_EQ(f.right, row.out.right) << std::hex << row.master << " " << std::dec << row.sample;
    EXPECT_EQ(rt->aica_frames, 1u);
    EXPECT_EQ(rt->aica_nonzero_frames, row.out.left != 0 ? 1u : 0u);
    EXPECT_EQ(rt->aica_wav_pcm.size(), 4u);
  }
}

TEST(AicaChannels, FramesAreCapturedOnlyWithAPath) {
  auto rt = make();
  aica_mix_native_frame(*rt);
  EXPECT_TRUE(rt->aica_wav_pcm.empty());
  EXPECT_EQ(rt->aica_frames, 1u);
  EXPECT_EQ(rt->aica_nonzero_frames, 0u);
}

TEST(AicaChannels, CaptureLimitEndsTheRun) {
  auto rt = make();
  rt->aica_capture_limit = 1;
  EXPECT_THROW(
      {
        try {
          aica_mix_native_frame(*rt);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "AICA native capture complete");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(rt->aica_frames, 1u);
  rt->aica_capture_limit = 3;
  EXPECT_NO_THROW(aica_mix_native_frame(*rt));
}

TEST(AicaChannels, SampleClockMixesOneFramePer512Cycles) {
  auto rt = make();
  program(*rt, 0, 0, 0, 1000, false);
  key(*rt, 0, true);
  aica_advance_timers(*rt, 511);
  EXPECT_EQ(rt->aica_frames, 0u);
  aica_advance_timers(*rt, 1);
  EXPECT_EQ(rt->aica_frames, 1u);
  aica_advance_timers(*rt, 3 * 512 + 100);
  EXPECT_EQ(rt->aica_frames, 4u);
  EXPECT_EQ(rt->aica_sample_accum, 100u);
  EXPECT_DOUBLE_EQ(rt->aica_slots[0].position, 4.0) << "every frame went through the channel";

  rt->aica_timer_rate_num = 7;  // the sample clock takes raw cycles
  aica_advance_timers(*rt, 412);
  EXPECT_EQ(rt->aica_frames, 5u);

  rt->audio_play = 1;  // the host-paced mixer is in charge
  rt->device_clock_host = 1;
  rt->audio_clock_host = 1;
  aica_advance_timers(*rt, 4096);
  EXPECT_EQ(rt->aica_frames, 5u);
}

TEST(AicaChannels, SilentFramesAreCountedInOneStep) {
  auto rt = make();
  aica_advance_timers(*rt, 512ull * 1000000 + 7);
  EXPECT_EQ(rt->aica_frames, 1000000u);
  EXPECT_EQ(rt->aica_sample_accum, 7u);
  EXPECT_EQ(rt->aica_nonzero_frames, 0u);
  rt->aica_wav_path = "capture.wav";  // frames that are captured are mixed one by one
  aica_advance_timers(*rt, 1024);
  EXPECT_EQ(rt->aica_frames, 1000002u);
  EXPECT_EQ(rt->aica_wav_pcm.size(), 8u);
}

TEST(AicaChannels, ResetSlotsRestoresDefaults) {
  auto rt = make();
  rt->aica_wav_path = "capture.wav";
  program(*rt, 1, 0, 0, 10, false);
  key(*rt, 1, true);
  mix(*rt);
  aica_reset_slots(*rt);
  EXPECT_FALSE(rt->aica_slots[1].active);
  EXPECT_EQ(rt->aica_slots[1].total_level, 255u);
  EXPECT_EQ(rt->aica_slots[1].adpcm_recent_index[0], -1);
  EXPECT_EQ(rt->aica_active_mask, 0u);
  EXPECT_EQ(rt->aica_frames, 0u);
  EXPECT_TRUE(rt->aica_wav_pcm.empty());
}
