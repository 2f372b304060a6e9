// The sound block device: natively the stand-in completes blocks in order at
// the device rate on the steady clock while it plays, and not while paused;
// under Windows WinMM plays them (where the host has a device).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/audio.h"
#include "platform/export.h"

namespace {

platform::AudioBlock block_of(std::size_t frames) {
  platform::AudioBlock b;
  b.bytes.assign(frames * 4, 0);
  return b;
}

bool wait_done(platform::AudioBlockDevice& d, const platform::AudioBlock& b, int ms) {
  for (int i = 0; i < ms; ++i) {
    if (d.done(b)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return d.done(b);
}

}  // namespace

TEST(PlatformAudioDevice, BlocksCompleteInOrderWhilePlaying) {
  auto d = platform::make_audio_block_device();
  ASSERT_TRUE(d != nullptr);
  if (!d->open()) {
    // a host without a device (a bare Wine prefix): the open fails cleanly;
    // the Wine road gives WinMM a device and plays through it
    EXPECT_FALSE(d->is_open());
    return;
  }
  platform::AudioBlock shortb = block_of(441);        // 10 ms
  platform::AudioBlock longb = block_of(44100 * 60);  // a minute
  ASSERT_TRUE(d->prepare(shortb));
  ASSERT_TRUE(d->prepare(longb));
  ASSERT_TRUE(d->write(shortb));
  ASSERT_TRUE(d->write(longb));
  EXPECT_TRUE(wait_done(*d, shortb, 5000));
  EXPECT_FALSE(d->done(longb));
  // reset gives every written block back
  d->reset();
  EXPECT_TRUE(d->done(longb));
  d->unprepare(shortb);
  d->unprepare(longb);
  EXPECT_EQ(shortb.os, nullptr);
  d->close();
  EXPECT_FALSE(d->is_open());
}

TEST(PlatformAudioDevice, TheStandInHoldsBlocksWhilePausedAndSaysSo) {
  if (platform::kHostIsWindows) GTEST_SKIP() << "WinMM plays for real there";
  auto d = platform::make_audio_block_device();
  ASSERT_TRUE(d->open());
  ASSERT_TRUE(d->pause());
  platform::AudioBlock b = block_of(4);
  ASSERT_TRUE(d->prepare(b));
  ASSERT_TRUE(d->write(b));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(d->done(b)) << "paused";
  ASSERT_TRUE(d->restart());
  EXPECT_TRUE(wait_done(*d, b, 5000));
  d->unprepare(b);
  EXPECT_EQ(std::string(platform::audio_block_device_note()),
            "[AICA WinMM] no audio device in this build; live output is discarded (--aica-wav captures it)");
  static const std::uint8_t wav[48] = {'R', 'I', 'F', 'F'};
  EXPECT_TRUE(platform::play_sound_async(wav, sizeof wav));
  EXPECT_FALSE(platform::play_sound_async(nullptr, 0));
  platform::stop_sound();
}
