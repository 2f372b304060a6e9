// The channel-start probe's renderer and dump, the periodic snapshots, the
// final flush and the playback and capture setters.
#include "runtime/aica/aica_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "instant_audio_device.h"
#include "platform/audio.h"
#include "runtime/aica/aica_audio_out.h"
#include "runtime/aica/aica_control.h"
#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"

using namespace maltavane_generated;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty vector, so a missing file shows up as a failed
// size or content check in the test, not as an exception from here.
std::vector<u8> read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

// The top byte is cast before its shift because a u8 promotes to a signed int, and 0x80 or more
// shifted by 24 would not fit one. Nothing here checks the index: the tests assert the image size
// before they read fields.
u32 le32(const std::vector<u8>& v, std::size_t at) {
  return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<u32>(v[at + 3]) << 24;
}
// The two bytes join to 0..65535 and the cast gives the sign back: the bytes 00 80 read as -32768.
i16 le16(const std::vector<u8>& v, std::size_t at) { return static_cast<i16>(v[at] | v[at + 1] << 8); }

// An empty folder under the system's temporary path for the life of one test. The name is fixed,
// so tests that may run at the same time need different names.
struct Dir {
  fs::path path;
  explicit Dir(const char* name) : path(fs::temp_directory_path() / name) {
    // What an aborted run left behind goes first; an old file could otherwise satisfy a check, or
    // break one that expects no file.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Dir() { fs::remove_all(path); }
};

// Captures what the runtime writes to standard output.
struct OutCapture {
  // True while a capture is running. GoogleTest allows one capture of standard output at a time,
  // so starting and ending both go by this flag.
  bool open = true;
  OutCapture() { testing::internal::CaptureStdout(); }
  ~OutCapture() {
    // Reached with the capture still open when a failed ASSERT leaves the test early; ending it
    // here gives later tests their standard output back.
    if (open) take();
  }
  std::string take() {
    // Text still in the stdio buffer has to reach the captured stream before the capture is read.
    std::fflush(stdout);
    open = false;
    return testing::internal::GetCapturedStdout();
  }
  void again() {
    if (!open) testing::internal::CaptureStdout();
    open = true;
  }
};

// A 16-bit channel for the probe at a fixed 22050 Hz. The length counts samples, not bytes: length
// 16 reads 32 bytes of sound RAM and renders to 64 bytes of stereo data. Tests change the type or
// rate afterwards for other cases.
AICAHostChannel pcm16_channel(u32 base, u32 length, u32 volume, u32 pan) {
  AICAHostChannel c;
  c.base = base;
  c.type = 0;
  c.length = length;
  c.rate = 22050;
  c.volume = volume;
  c.pan = pan;
  return c;
}

}  // namespace

TEST(AicaProbe, PanAndVolumeGiveTheGains) {
  auto rt = std::make_unique<DCRuntime>();
  const i16 sample = 10000;
  // Sound RAM holds the sample low byte first: 10000 is 0x2710, so 0x10 goes to 0x100 and 0x27 to
  // 0x101.
  rt->aica_ram[0x100] = static_cast<u8>(sample);
  rt->aica_ram[0x101] = static_cast<u8>(sample >> 8);
  // The expected values follow volume / 255 times a pan gain. Below the centre the right side gets
  // pan / 128, so pan 64 gives 5000; above it the left side gets (255 - pan) / 127, so pan 191
  // gives 64 / 127 of 10000, truncated to 5039. Volume 51 is a fifth, hence 2000.
  struct Case {
    u32 volume, pan;
    i16 left, right;
  };
  // gains in single precision, truncated toward zero
  const Case cases[] = {
      {255, 128, 10000, 10000},
      {255, 0, 10000, 0},
      {255, 255, 0, 10000},
      {255, 64, 10000, 5000},
      {255, 191, static_cast<i16>(10000.0f * (64.0f / 127.0f)), 10000},
      {51, 128, 2000, 2000},
      {999, 999, 0, 10000},  // both clamp to 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.volume) + "/" + std::to_string(c.pan));
    const std::vector<u8> img = aica_build_channel_wav(*rt, pcm16_channel(0x100, 1, c.volume, c.pan));
    // 44 header bytes and one stereo frame of two 16-bit samples. The check must be an ASSERT,
    // since the reads below would run off a shorter image.
    ASSERT_EQ(img.size(), 48u);
    EXPECT_EQ(le32(img, 24), 22050u);      // the channel's own rate
    EXPECT_EQ(le32(img, 28), 22050u * 4);  // byte rate
    EXPECT_EQ(le32(img, 40), 4u);
    EXPECT_EQ(le16(img, 44), c.left);
    EXPECT_EQ(le16(img, 46), c.right);
  }
}

TEST(AicaProbe, EightBitSamplesAreScaledAndBadChannelsGiveNothing) {
  auto rt = std::make_unique<DCRuntime>();
  rt->aica_ram[0x200] = 0x80;  // -128
  rt->aica_ram[0x201] = 0x7F;  // 127
  AICAHostChannel c = pcm16_channel(0x200, 2, 255, 128);
  c.type = 1;
  const std::vector<u8> img = aica_build_channel_wav(*rt, c);
  ASSERT_EQ(img.size(), 44u + 8);
  // The left samples of the two frames, four bytes apart. An 8-bit sample is multiplied by 256, so
  // -128 reaches the 16-bit minimum while 127 gives 32512.
  EXPECT_EQ(le16(img, 44), -32768);
  EXPECT_EQ(le16(img, 48), 127 * 256);

  const u32 ram = static_cast<u32>(rt->aica_ram.size());
  struct Bad {
    const char* name;
    u32 type, base, length, rate;
  };
  // Each row breaks one rule and keeps the others. The range rows count bytes: two 16-bit samples
  // at ram - 2 need four bytes where two are left, and two 8-bit samples at ram - 1 need two where
  // one is left. Rate 0x40000000 times 4 is exactly 2^32, the first byte rate that does not fit.
  const Bad bad[] = {{"type 2", 2, 0, 4, 44100},
                     {"length 0", 0, 0, 0, 44100},
                     {"rate 0", 0, 0, 4, 0},
                     {"base outside", 0, ram, 1, 44100},
                     {"runs past the end", 0, ram - 2, 2, 44100},
                     {"8-bit past the end", 1, ram - 1, 2, 44100},
                     {"a byte rate beyond 32 bits", 0, 0, 4, 0x40000000u},
                     {"the highest rate", 0, 0, 4, 0xFFFFFFFFu}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    AICAHostChannel x = pcm16_channel(b.base, b.length, 255, 128);
    x.type = b.type;
    x.rate = b.rate;
    EXPECT_TRUE(aica_build_channel_wav(*rt, x).empty());
  }
  // The other side of the range check: one 16-bit sample in the last two bytes of sound RAM still
  // renders.
  AICAHostChannel edge = pcm16_channel(ram - 2, 1, 255, 128);
  EXPECT_EQ(aica_build_channel_wav(*rt, edge).size(), 48u);
}

// The header's byte rate is four bytes a frame: the highest rate whose byte
// rate fits its 32 bits renders; the next is refused with a line of its own.
TEST(AicaProbe, TheHighestRateKeepsItsByteRateAndAHigherOneIsRefused) {
  auto rt = std::make_unique<DCRuntime>();
  AICAHostChannel c = pcm16_channel(0x100, 1, 255, 128);
  c.rate = 0x3FFFFFFFu;
  const std::vector<u8> img = aica_build_channel_wav(*rt, c);
  ASSERT_EQ(img.size(), 48u);
  EXPECT_EQ(le32(img, 24), 0x3FFFFFFFu);
  EXPECT_EQ(le32(img, 28), 0xFFFFFFFCu);
  rt->aica_host_channels[2] = c;
  // With no dump path set, the start just keeps the rendered image in memory, which must equal
  // what the builder returned.
  aica_probe_channel_start(*rt, 2);
  const std::vector<u8> kept = rt->aica_probe_wav;
  EXPECT_EQ(kept, img);
  rt->aica_host_channels[2].rate = 0x40000000u;
  OutCapture out;
  aica_probe_channel_start(*rt, 2);
  EXPECT_EQ(out.take(), "[AICA HLE] channel 2 sample rate 1073741824 is too high for a WAV image\n");
  EXPECT_EQ(rt->aica_probe_wav, kept);
}

TEST(AicaProbe, AStartDumpsTheImageAndAnUnsupportedTypeLeavesTheOldOne) {
  Dir dir("mlv_aica_probe");
  auto rt = std::make_unique<DCRuntime>();
  rt->aica_wav_path = (dir.path / "probe.wav").string();
  rt->aica_host_channels[3] = pcm16_channel(0x400, 16, 255, 128);
  aica_probe_channel_start(*rt, 3);
  ASSERT_EQ(rt->aica_probe_wav.size(), 44u + 64);
  EXPECT_EQ(read_file(dir.path / "probe.wav"), rt->aica_probe_wav);
  const std::vector<u8> kept = rt->aica_probe_wav;
  // Valid but for its type, set on the next line, so the refusal can come from nothing else.
  rt->aica_host_channels[4] = pcm16_channel(0x400, 16, 255, 128);
  rt->aica_host_channels[4].type = 2;
  OutCapture out;
  aica_probe_channel_start(*rt, 4);
  EXPECT_EQ(out.take(), "[AICA HLE] channel 4 uses unsupported/invalid sample type 2\n");
  EXPECT_EQ(rt->aica_probe_wav, kept);
  aica_probe_channel_start(*rt, 64);  // ignored
  EXPECT_EQ(rt->aica_probe_wav, kept);
}

TEST(AicaProbe, ADumpThatCannotBeCreatedThrows) {
  Dir dir("mlv_aica_probe_bad");
  auto rt = std::make_unique<DCRuntime>();
  // The folder "missing" is not created, and the dump does not create it either, so opening the
  // file fails.
  rt->aica_wav_path = (dir.path / "missing" / "probe.wav").string();
  rt->aica_host_channels[0] = pcm16_channel(0, 4, 255, 128);
  try {
    aica_probe_channel_start(*rt, 0);
    FAIL() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to create AICA WAV dump: " + rt->aica_wav_path);
  }
}

TEST(AicaProbe, ADumpThatCannotReplaceTheTargetLeavesItAndNoTemporaryFile) {
  Dir dir("mlv_aica_probe_keep");
  auto rt = std::make_unique<DCRuntime>();
  // A folder where the dump should go: no replace can succeed on either host.
  const fs::path target = dir.path / "probe.wav";
  // The entry inside keeps the target from being an empty folder, which some replace operations
  // could remove or overwrite.
  fs::create_directories(target / "inside");
  rt->aica_wav_path = target.string();
  rt->aica_host_channels[0] = pcm16_channel(0, 4, 255, 128);
  EXPECT_THROW(aica_probe_channel_start(*rt, 0), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  for (const auto& e : fs::directory_iterator(dir.path))
    EXPECT_EQ(e.path().filename(), "probe.wav") << "left behind: " << e.path();
}

namespace {

struct FakePlayer {
  // Borrowed from the machine that started the sound, and null while nothing plays; the copy
  // beside it is the player's own, for the comparison at the stop.
  const u8* at = nullptr;
  std::vector<u8> copy;
  int plays = 0;
  int stops = 0;
  bool intact_at_stop = true;
};

// Puts the probe on a player that remembers the image it plays and, when told
// to stop, checks that the image is still the one it started with, read from
// the buffer it was given (under the address sanitizer a freed buffer fails
// that read).
struct FakePlayerScope {
  FakePlayer p;
  FakePlayerScope() {
    // Both callbacks hold this object's address, so the scope must outlive every machine that may
    // still stop a sound. Tests declare it before their machines, which are then destroyed first.
    aica_probe_use_player({[this](const u8* wav, std::size_t n) {
                             p.at = wav;
                             p.copy.assign(wav, wav + n);
                             p.plays += 1;
                             return true;
                           },
                           [this] {
                             p.stops += 1;
                             if (p.at != nullptr && std::vector<u8>(p.at, p.at + p.copy.size()) != p.copy)
                               p.intact_at_stop = false;
                             p.at = nullptr;
                           }});
  }
  ~FakePlayerScope() { aica_probe_use_player({}); }
};

}  // namespace

TEST(AicaProbe, ThePlayingSoundEndsBeforeItsImageGoes) {
  FakePlayerScope player;
  const FakePlayer& p = player.p;
  {
    auto rt = std::make_unique<DCRuntime>();
    rt->audio_play = 1;
    rt->aica_host_channels[0] = pcm16_channel(0x400, 16, 255, 128);
    rt->aica_host_channels[1] = pcm16_channel(0x800, 32, 255, 0);
    aica_probe_channel_start(*rt, 0);
    ASSERT_EQ(p.plays, 1);
    // The player is handed the machine's own buffer, not a copy. That is why a stop has to come
    // before the buffer is replaced or freed.
    EXPECT_EQ(p.at, rt->aica_probe_wav.data());
    // playback switched off since: the next image still ends the old sound
    // before it replaces its buffer
    rt->audio_play = 0;
    aica_probe_channel_start(*rt, 1);
    EXPECT_EQ(p.stops, 1);
    EXPECT_EQ(p.plays, 1);
    rt->audio_play = 1;
    aica_probe_channel_start(*rt, 0);
    EXPECT_EQ(p.plays, 2);
    EXPECT_EQ(p.stops, 1) << "nothing played since the last stop";
  }
  EXPECT_EQ(p.stops, 2) << "the machine went with its sound still playing";
  EXPECT_TRUE(p.intact_at_stop);

  // Another machine's sound replaced this one's: destroying this machine
  // leaves the other's alone; a stop command ends only its own.
  auto a = std::make_unique<DCRuntime>();
  auto b = std::make_unique<DCRuntime>();
  for (DCRuntime* rt : {a.get(), b.get()}) {
    rt->audio_play = 1;
    rt->aica_host_channels[0] = pcm16_channel(0x400, 16, 255, 128);
    aica_probe_channel_start(*rt, 0);
  }
  // Two plays from the first part and one from each machine here. The second start takes over from
  // the first without a call to the player's stop, so the stop count is still 2 below.
  EXPECT_EQ(p.plays, 4);
  aica_probe_stop_sound(*a);
  a.reset();
  EXPECT_EQ(p.stops, 2);
  aica_probe_stop_sound(*b);
  EXPECT_EQ(p.stops, 3);
  b.reset();
  EXPECT_EQ(p.stops, 3);
  EXPECT_TRUE(p.intact_at_stop);
}

TEST(AicaCapture, PeriodicFlushWritesBothCapturesOncePerInterval) {
  Dir dir("mlv_aica_periodic");
  auto rt = std::make_unique<DCRuntime>();
  const fs::path aica = dir.path / "aica.wav";
  rt->aica_wav_path = aica.string();
  rt->cdda_wav_path = (dir.path / "cdda.wav").string();
  rt->aica_wav_pcm.assign(4 * 44100 * 3 / 2, 1);  // 1.5 s
  OutCapture out;
  // The first call takes its time as the start of the interval and writes nothing. Times are in
  // nanoseconds, so the next call comes one short of the 15 seconds and the third exactly on them.
  dc_audio_probe_periodic_flush(*rt, 100);  // starts the interval
  EXPECT_EQ(rt->wav_capture_start, 100u);
  dc_audio_probe_periodic_flush(*rt, 100 + 14999999999ull);
  EXPECT_FALSE(fs::exists(aica));
  dc_audio_probe_periodic_flush(*rt, 100 + 15000000000ull);
  EXPECT_EQ(out.take(), "[AUDIO PROBE] periodic WAV flush #1 | interval=15s | cdda=empty/0.0s | aica=written/1.5s\n");
  EXPECT_EQ(read_file(aica).size(), 44u + rt->aica_wav_pcm.size());
  // An empty capture is reported as empty and leaves no file.
  EXPECT_FALSE(fs::exists(dir.path / "cdda.wav"));
  EXPECT_EQ(rt->wav_capture_start, 100 + 15000000000ull);
  EXPECT_EQ(rt->aica_wav_flushes, 1u);
  // a target that cannot be written: failed, the run goes on
  rt->aica_wav_path = (dir.path / "missing" / "aica.wav").string();
  out.again();
  // One full interval after the last flush, whose time became the new start. A failed write is
  // reported and still takes the next flush number.
  dc_audio_probe_periodic_flush(*rt, 100 + 30000000000ull);
  EXPECT_EQ(out.take(), "[AUDIO PROBE] periodic WAV flush #2 | interval=15s | cdda=empty/0.0s | aica=failed/1.5s\n");
}

// A start of 0 means that no interval is running. The first call lacks a path; the second has one
// but an interval of 0, so neither starts the clock.
TEST(AicaCapture, PeriodicFlushNeedsAPathAndAnInterval) {
  auto rt = std::make_unique<DCRuntime>();
  dc_audio_probe_periodic_flush(*rt, 100);
  EXPECT_EQ(rt->wav_capture_start, 0u);
  rt->aica_wav_path = "x.wav";
  rt->aica_wav_flush_interval = 0;
  dc_audio_probe_periodic_flush(*rt, 100);
  EXPECT_EQ(rt->wav_capture_start, 0u);
}

TEST(AicaCapture, FinalFlushPublishesStrictlyWithTheSoundCpu) {
  Dir dir("mlv_aica_final");
  auto rt = std::make_unique<DCRuntime>();
  dc_aica_enable_arm7(*rt, true, 128);
  dc_aica_set_wav_path(*rt, (dir.path / "a.wav").string());
  // Setting the path through the setter also starts the interval of the periodic flush.
  EXPECT_NE(rt->wav_capture_start, 0u);
  rt->aica_wav_pcm.assign(4000, 3);
  rt->cdda_wav_path = (dir.path / "c.wav").string();
  rt->cdda_wav_pcm.assign(8, 4);
  dc_aica_flush_wav(*rt);
  const std::vector<u8> a = read_file(dir.path / "a.wav");
  ASSERT_EQ(a.size(), 4044u);
  // The RIFF size leaves out its own first eight bytes: 4044 - 8 = 4036.
  EXPECT_EQ(le32(a, 4), 4036u);
  EXPECT_EQ(le32(a, 40), 4000u);
  EXPECT_EQ(read_file(dir.path / "c.wav").size(), 52u);
  EXPECT_EQ(rt->aica_wav_pcm.size(), 4000u);  // captures stay in memory
  rt->aica_wav_path = (dir.path / "missing" / "a.wav").string();
  try {
    dc_aica_flush_wav(*rt);
    FAIL() << "no throw";
  } catch (const std::runtime_error& e) {
    // The message names the ".tmp" file because the snapshot is written beside its target first.
    // Unlike the periodic flush, this one throws on failure.
    EXPECT_EQ(std::string(e.what()),
              "Unable to create AICA WAV snapshot: " + (dir.path / "missing" / "a.wav.tmp").string());
  }
}

// Without the sound CPU the capture path holds the probe's dump of the last
// started channel; the mixer's frames (silence from the native channels) do
// not replace it. The disc-audio capture is written all the same.
TEST(AicaCapture, FinalFlushWithoutTheSoundCpuKeepsTheProbeDump) {
  Dir dir("mlv_aica_final_probe");
  auto rt = std::make_unique<DCRuntime>();
  ASSERT_EQ(rt->arm7_enabled, 0);
  dc_aica_set_wav_path(*rt, (dir.path / "a.wav").string());
  rt->aica_host_channels[3] = pcm16_channel(0x400, 16, 255, 128);
  aica_probe_channel_start(*rt, 3);
  const std::vector<u8> dump = read_file(dir.path / "a.wav");
  ASSERT_EQ(dump.size(), 44u + 64);
  // The frames are captured because a path is set. They give the flush 2400 bytes that it could
  // write over the dump, without which the comparison below would prove nothing.
  for (int i = 0; i < 600; ++i) aica_mix_native_frame(*rt);
  EXPECT_EQ(rt->aica_wav_pcm.size(), 600u * 4);
  rt->cdda_wav_path = (dir.path / "c.wav").string();
  rt->cdda_wav_pcm.assign(8, 4);
  dc_aica_flush_wav(*rt);
  EXPECT_EQ(read_file(dir.path / "a.wav"), dump);
  EXPECT_EQ(read_file(dir.path / "c.wav").size(), 52u);
  // nor does a path that could not be written make the flush fail
  rt->aica_wav_path = (dir.path / "missing" / "a.wav").string();
  EXPECT_NO_THROW(dc_aica_flush_wav(*rt));
}

TEST(AicaCapture, FinalFlushStopsTheLiveWorker) {
  mlv_test::InstantAudioScope device;
  auto rt = std::make_unique<DCRuntime>();
  rt->audio_play = 1;
  for (int i = 0; i < 600; ++i) aica_mix_native_frame(*rt);
  EXPECT_TRUE(aica_audio_ring().started());
  OutCapture out;
  dc_aica_flush_wav(*rt);
  EXPECT_FALSE(aica_audio_ring().started());
  const std::string text = out.take();
  // Tests that the text starts with this; the rest of the line is left open.
  EXPECT_EQ(text.rfind("[AICA WinMM] chunks=2 | ", 0), 0u) << text;
}

TEST(AicaCapture, HostPlaybackChoosesTheHostClockOnlyWithAHostPacedDeviceClock) {
  struct Case {
    bool on, clock, host;
    u8 clock_host;
  };
  const Case cases[] = {{true, true, true, 1}, {true, true, false, 0}, {true, false, false, 0}, {false, true, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.on) + std::to_string(c.clock) + std::to_string(c.host));
    auto rt = std::make_unique<DCRuntime>();
    rt->device_clock_enabled = c.clock;
    rt->device_clock_host = c.host;
    // A stale value, so that the zero expected below shows that the setter cleared it, in the rows
    // that switch playback off as well.
    rt->host_audio_clock[1] = 77;
    OutCapture out;
    dc_aica_set_host_playback(*rt, c.on);
    // Taken before the checks, so that their failure messages are not swallowed by the capture.
    const std::string text = out.take();
    EXPECT_EQ(rt->audio_play, c.on ? 1 : 0);
    EXPECT_EQ(rt->audio_clock_host, c.clock_host);
    EXPECT_EQ(rt->host_audio_clock[0] != 0, c.clock_host == 1);
    EXPECT_EQ(rt->host_audio_clock[1], 0u);
    const std::string enabled = "[AICA WinMM] live playback enabled (44.1 kHz stereo; host-paced native mixer)\n";
    EXPECT_EQ(text.rfind(enabled, 0) == 0, c.on);
    if (c.on) {
      // The note depends on the platform and may be empty, in which case the enabled line must
      // stand alone.
      const std::string note = platform::audio_block_device_note();
      EXPECT_EQ(text, enabled + (note.empty() ? "" : note + "\n"));
    }
  }
}
