// The AICA tone through hollisend: an SH-4 program loads a sine table and our
// ARM7 tone program, which loops the table on channel 0 with the settings the
// test writes; the run captures 500 ms and ends at the capture length. At pitch
// 1.0 with full send and no attenuation every frame is a table sample; at
// another pitch, pan and level the tone's frequency and its level on each side
// are measured by a Goertzel search here and, natively, by sox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/process.h"
#include "tests/common/goertzel.h"
#include "tone_table.h"

namespace {

[[maybe_unused]] const std::int16_t kTable[AICA_TONE_SAMPLES] = {AICA_TONE_TABLE};
using mlv_test::goertzel_amplitude;
using mlv_test::peak_frequency;

struct Capture {
  platform::ProcessResult run;
  std::vector<std::uint8_t> file;
  std::vector<double> left, right;
};

std::uint32_t le32(const std::vector<std::uint8_t>& v, std::size_t at) {
  return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<std::uint32_t>(v[at + 3]) << 24;
}

std::string hex(std::uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%X", v);
  return s;
}

[[maybe_unused]] Capture run_tone(const std::string& name, std::uint32_t pitch, std::uint32_t pan_send,
                                  std::uint32_t level) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / ("mlv_tone_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string hollisend = platform::executable_dir() + "/hollisend" + platform::executable_suffix();
  Capture c;
#if defined(MLV_AICA_TONE_BIN)
  c.run =
      platform::run_process({hollisend, "--commercial-boot", "--membin", std::string("0x8C300000:") + MLV_AICA_TONE_BIN,
                             "--direct-game-entry", "0x8C300000", "--aica-arm7", "--device-clock",
                             "--aica-wav=tone.wav", "--aica-capture-ms=500", "--mem32=0x8C3F0100:" + hex(pitch),
                             "--mem32=0x8C3F0104:" + hex(pan_send), "--mem32=0x8C3F0108:" + hex(level)},
                            dir.string());
#endif
  std::ifstream f(dir / "tone.wav", std::ios::binary);
  c.file.assign(std::istreambuf_iterator<char>(f), {});
  for (std::size_t at = 44; at + 4 <= c.file.size(); at += 4) {
    c.left.push_back(static_cast<std::int16_t>(c.file[at] | c.file[at + 1] << 8));
    c.right.push_back(static_cast<std::int16_t>(c.file[at + 2] | c.file[at + 3] << 8));
  }
  return c;
}

// One number after `label` in sox's stat report.
[[maybe_unused]] double sox_value(const std::string& report, const std::string& label) {
  const std::size_t at = report.find(label);
  if (at == std::string::npos) return -1;
  return std::stod(report.substr(report.find(':', at) + 1));
}

}  // namespace

TEST(AicaToneRoad, PitchOneGivesTheTableSampleForSample) {
#if !defined(MLV_AICA_TONE_BIN)
  GTEST_SKIP() << "no SH-4 or ARM cross tools (scripts/deps)";
#else
  const Capture c = run_tone("exact", 0, 0x0F00, 0);
  ASSERT_TRUE(c.run.started);
  ASSERT_EQ(c.run.exit_code, 0) << c.run.output;
  EXPECT_NE(c.run.output.find("[Maltavane] AICA native capture complete."), std::string::npos) << c.run.output;
  ASSERT_EQ(c.file.size(), 44u + 22050u * 4);
  EXPECT_EQ(le32(c.file, 24), 44100u);
  EXPECT_EQ(le32(c.file, 40), 22050u * 4);
  ASSERT_EQ(c.left.size(), 22050u);
  std::size_t first = 0;
  while (first < c.left.size() && c.left[first] == 0 && c.right[first] == 0) ++first;
  ASSERT_LT(first, 64u) << "the channel was keyed on right after the release";
  std::size_t mismatches = 0;
  for (std::size_t i = first; i < c.left.size(); ++i) {
    const double want = kTable[(i - first) % AICA_TONE_SAMPLES];
    if (c.left[i] != want || c.right[i] != want) {
      if (mismatches++ < 5)
        ADD_FAILURE() << "frame " << i << ": " << c.left[i] << "/" << c.right[i] << " want " << want;
    }
  }
  EXPECT_EQ(mismatches, 0u);
#endif
}

TEST(AicaToneRoad, AnotherPitchPanAndLevelAreMeasuredAsSet) {
#if !defined(MLV_AICA_TONE_BIN)
  GTEST_SKIP() << "no SH-4 or ARM cross tools (scripts/deps)";
#else
  // FNS 0x200: step 1.5; send 15 with pan 4 to the left: the left side 24 dB
  // down; level 16: both sides 6 dB down
  const Capture c = run_tone("pitch", 0x200, 0x0F04, 0x1000);
  ASSERT_TRUE(c.run.started);
  ASSERT_EQ(c.run.exit_code, 0) << c.run.output;
  ASSERT_EQ(c.left.size(), 22050u);
  const double want_f = 44100.0 * 1.5 / AICA_TONE_SAMPLES;  // 1,033.6 Hz
  const double f = peak_frequency(c.right, want_f * 0.97, want_f * 1.03);
  EXPECT_NEAR(f, want_f, want_f * 0.005);
  const double right = goertzel_amplitude(c.right, f);
  const double left = goertzel_amplitude(c.left, f);
  EXPECT_NEAR(right, AICA_TONE_PEAK * 0.5, AICA_TONE_PEAK * 0.5 * 0.01);
  EXPECT_NEAR(left, AICA_TONE_PEAK * 0.125, AICA_TONE_PEAK * 0.125 * 0.01);
  // the pitch-1.0 frequency is not what is playing
  EXPECT_LT(goertzel_amplitude(c.right, 44100.0 / AICA_TONE_SAMPLES), right * 0.05);

  // sox is a native tool; under Wine the Goertzel figures above stand alone.
  if (platform::kHostIsWindows) return;
  if (!std::filesystem::exists("/usr/bin/sox")) GTEST_FAIL() << "sox missing (scripts/deps)";
  const std::filesystem::path wav = std::filesystem::path(testing::TempDir()) / "mlv_tone_pitch" / "tone.wav";
  for (int channel : {1, 2}) {
    SCOPED_TRACE(channel);
    const platform::ProcessResult s =
        platform::run_process({"/usr/bin/sox", wav.string(), "-n", "remix", std::to_string(channel), "stat"}, "");
    ASSERT_EQ(s.exit_code, 0) << s.output;
    EXPECT_NEAR(sox_value(s.output, "Rough   frequency"), want_f, want_f * 0.005) << s.output;
    const double peak = (channel == 1 ? 0.125 : 0.5) * AICA_TONE_PEAK / 32768.0;
    EXPECT_NEAR(sox_value(s.output, "Maximum amplitude"), peak, peak * 0.01) << s.output;
    EXPECT_NEAR(sox_value(s.output, "RMS     amplitude"), peak / std::sqrt(2.0), peak * 0.01) << s.output;
  }
#endif
}
