// The live output ring and its worker on a fake device that completes blocks
// only when the test says so: drop-oldest, the start at the sixth block,
// underrun and silence, a failed open surfacing at a push, the tail played
// before close, the statistics line, and the host-paced mixer clock.
#include "runtime/aica/aica_audio_out.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "instant_audio_device.h"
#include "runtime/aica/aica_capture.h"
#include "runtime/aica/aica_control.h"
#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"

using namespace maltavane_generated;

namespace {

// What the fake device saw, shared between the test and the worker.
struct FakeState {
  std::mutex m;
  std::condition_variable cv;
  bool open_fails = false;
  bool hold_open = false;  // open() waits until released
  bool opened = false;
  bool closed = false;
  bool playing = true;
  std::vector<std::vector<u8>> bytes;  // copies of every written block, in order
  std::vector<const void*> where;      // each written block's record and data, as written
  std::vector<const void*> data_at;
  bool moved = false;         // a block or its bytes moved while the device held it
  std::size_t completed = 0;  // the first `completed` blocks are done
  int pauses = 0;
  int restarts = 0;
  std::size_t written_at_first_restart = 0;
  bool closed_with_all_done = false;
  std::size_t done_calls = 0;  // one per in-flight block in every pass of the worker

  template <class Pred>
  bool wait(Pred p, int ms = 5000) {
    std::unique_lock<std::mutex> lk(m);
    return cv.wait_for(lk, std::chrono::milliseconds(ms), p);
  }
};

class FakeDevice final : public platform::AudioBlockDevice {
 public:
  explicit FakeDevice(std::shared_ptr<FakeState> s) : s_(std::move(s)) {}
  bool open() override {
    std::unique_lock<std::mutex> lk(s_->m);
    s_->cv.wait(lk, [&] { return !s_->hold_open; });
    if (s_->open_fails) return false;
    s_->opened = true;
    s_->cv.notify_all();
    return true;
  }
  bool is_open() const override {
    std::lock_guard<std::mutex> lk(s_->m);
    return s_->opened && !s_->closed;
  }
  bool prepare(platform::AudioBlock&) override { return true; }
  void unprepare(platform::AudioBlock& b) override {
    std::lock_guard<std::mutex> lk(s_->m);
    const auto order = reinterpret_cast<std::uintptr_t>(b.os);
    if (order != 0 && (s_->where[order - 1] != &b || s_->data_at[order - 1] != b.bytes.data())) s_->moved = true;
    b.os = nullptr;
  }
  bool write(platform::AudioBlock& b) override {
    std::lock_guard<std::mutex> lk(s_->m);
    // blocks are told apart by their order: a freed block's address comes back
    s_->bytes.push_back(b.bytes);
    s_->where.push_back(&b);
    s_->data_at.push_back(b.bytes.data());
    b.os = reinterpret_cast<void*>(static_cast<std::uintptr_t>(s_->bytes.size()));
    s_->cv.notify_all();
    return true;
  }
  bool done(const platform::AudioBlock& b) override {
    std::lock_guard<std::mutex> lk(s_->m);
    s_->done_calls += 1;
    const auto order = reinterpret_cast<std::uintptr_t>(b.os);
    return order != 0 && order <= s_->completed;
  }
  bool pause() override {
    std::lock_guard<std::mutex> lk(s_->m);
    s_->pauses += 1;
    s_->playing = false;
    s_->cv.notify_all();
    return true;
  }
  bool restart() override {
    std::lock_guard<std::mutex> lk(s_->m);
    if (s_->restarts == 0) s_->written_at_first_restart = s_->bytes.size();
    s_->restarts += 1;
    s_->playing = true;
    s_->cv.notify_all();
    return true;
  }
  void reset() override {
    std::lock_guard<std::mutex> lk(s_->m);
    s_->completed = s_->bytes.size();
  }
  void close() override {
    std::lock_guard<std::mutex> lk(s_->m);
    s_->closed = true;
    s_->closed_with_all_done = s_->completed >= s_->bytes.size();
    s_->cv.notify_all();
  }

 private:
  std::shared_ptr<FakeState> s_;
};

struct Rig {
  std::shared_ptr<FakeState> s = std::make_shared<FakeState>();
  AICAAudioRing ring{[st = s] { return std::make_unique<FakeDevice>(st); }};
  // Marks the next n written blocks done and wakes the worker.
  void complete(std::size_t n) {
    std::lock_guard<std::mutex> lk(s->m);
    s->completed += n;
  }
  // Plays (completes) blocks until the device is closed (the end of a stop).
  // A paused device plays nothing, as a real one.
  void drain_until_closed() {
    for (int i = 0; i < 5000; ++i) {
      {
        std::lock_guard<std::mutex> lk(s->m);
        if (s->playing) s->completed = s->bytes.size();
        if (s->closed) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

std::vector<u8> chunk_of(u8 tag, std::size_t n = kAudioChunkBytes) { return std::vector<u8>(n, tag); }

}  // namespace

TEST(AicaAudioRing, TheThirtyThirdPushWithoutConsumptionDropsTheOldest) {
  Rig r;
  r.s->hold_open = true;  // the worker cannot take anything
  for (int i = 0; i < 33; ++i) r.ring.push(chunk_of(static_cast<u8>(i)));
  EXPECT_EQ(r.ring.count(), 32u);
  EXPECT_EQ(r.ring.counters().overruns.load(), 1u);
  EXPECT_EQ(r.ring.counters().max_ring.load(), 32u);
  {
    std::lock_guard<std::mutex> lk(r.s->m);
    r.s->hold_open = false;
  }
  r.s->cv.notify_all();
  ASSERT_TRUE(r.s->wait([&] { return r.s->bytes.size() >= 8; }));
  {
    std::lock_guard<std::mutex> lk(r.s->m);
    EXPECT_EQ(r.s->bytes[0][0], 1);  // chunk 0 was dropped
    EXPECT_EQ(r.s->bytes[7][0], 8);
  }
  std::thread drain([&] { r.drain_until_closed(); });
  std::string failure;
  const std::string line = r.ring.stop(&failure);
  drain.join();
  EXPECT_TRUE(failure.empty());
  EXPECT_NE(line.find(" | audio-overruns=1 |"), std::string::npos) << line;
  std::lock_guard<std::mutex> lk(r.s->m);
  EXPECT_FALSE(r.s->moved);
  ASSERT_EQ(r.s->bytes.size(), 32u);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(r.s->bytes[i][0], i + 1);
}

TEST(AicaAudioRing, PlaybackStartsWhenTheSixthBlockIsQueued) {
  Rig r;
  for (int i = 0; i < 5; ++i) r.ring.push(chunk_of(1));
  ASSERT_TRUE(r.s->wait([&] { return r.s->bytes.size() == 5; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard<std::mutex> lk(r.s->m);
    EXPECT_EQ(r.s->restarts, 0);
    EXPECT_GE(r.s->pauses, 1);  // paused at once after opening
  }
  r.ring.push(chunk_of(2));
  ASSERT_TRUE(r.s->wait([&] { return r.s->restarts == 1; }));
  {
    std::lock_guard<std::mutex> lk(r.s->m);
    EXPECT_EQ(r.s->written_at_first_restart, 6u);
  }
  std::thread drain([&] { r.drain_until_closed(); });
  std::string failure;
  r.ring.stop(&failure);
  drain.join();
}

TEST(AicaAudioRing, AStarvedDeviceGetsSilenceAndAnUnderrunPausesIt) {
  Rig r;
  for (int i = 0; i < 6; ++i) r.ring.push(chunk_of(7));
  ASSERT_TRUE(r.s->wait([&] { return r.s->restarts == 1; }));
  // four blocks played, nothing new: two left, so the worker tops the device
  // up to eight with silence
  r.complete(4);
  ASSERT_TRUE(r.s->wait([&] { return r.s->bytes.size() == 12; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int pauses_before;
  {
    std::lock_guard<std::mutex> lk(r.s->m);
    ASSERT_EQ(r.s->bytes.size(), 12u);  // 8 in flight, no more
    for (std::size_t i = 6; i < 12; ++i) EXPECT_EQ(r.s->bytes[i], std::vector<u8>(kAudioChunkBytes, 0)) << i;
    pauses_before = r.s->pauses;
  }
  EXPECT_EQ(r.ring.counters().starves.load(), 1u);
  EXPECT_EQ(r.ring.counters().silence_chunks.load(), 6u);
  EXPECT_EQ(r.ring.counters().min_queue.load(), 2u);
  // everything played at once: the worker notices an empty device and pauses
  r.complete(8);
  ASSERT_TRUE(r.s->wait([&] { return r.ring.counters().underrun_restarts.load() >= 1; }));
  {
    std::lock_guard<std::mutex> lk(r.s->m);
    EXPECT_GT(r.s->pauses, pauses_before);
    EXPECT_FALSE(r.s->playing);
  }
  std::thread drain([&] { r.drain_until_closed(); });
  std::string failure;
  const std::string line = r.ring.stop(&failure);
  drain.join();
  EXPECT_NE(line.find(" | audio-starves=1 | silence-chunks=6 |"), std::string::npos) << line;
  EXPECT_FALSE(r.s->moved) << "in-flight blocks stay where the device has them";
  EXPECT_NE(line.find(" | underrun-restarts=1\n"), std::string::npos) << line;
}

// A device that holds all its blocks while the ring has more: the worker
// sleeps between its polls of the device instead of spinning. Every pass
// asks the device about each of its 8 blocks, and passes begin at least one
// poll period apart, so the passes seen can never exceed the periods that
// passed (plus the one under way), however loaded the machine is.
TEST(AicaAudioRing, AFullDeviceIsPolledNotSpunOn) {
  Rig r;
  for (int i = 0; i < 12; ++i) r.ring.push(chunk_of(static_cast<u8>(i)));
  ASSERT_TRUE(r.s->wait([&] { return r.s->bytes.size() == kAudioDeviceTarget && r.s->restarts == 1; }));
  EXPECT_EQ(r.ring.count(), 4u) << "the rest waits in the ring";
  const auto calls = [&] {
    std::lock_guard<std::mutex> lk(r.s->m);
    return r.s->done_calls;
  };
  const std::size_t before = calls();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::size_t after = calls();
  const auto periods = (std::chrono::steady_clock::now() - t0) / kAudioPollPeriod;
  const std::size_t passes = (after - before) / kAudioDeviceTarget;
  EXPECT_LE(passes, static_cast<std::size_t>(periods) + 2) << "the worker spins on a full device";
  EXPECT_EQ(r.ring.count(), 4u);
  // a finished block makes room: the worker's next poll sees it
  r.complete(1);
  ASSERT_TRUE(r.s->wait([&] { return r.s->bytes.size() == kAudioDeviceTarget + 1; }));
  std::thread drain([&] { r.drain_until_closed(); });
  std::string failure;
  r.ring.stop(&failure);
  drain.join();
  std::lock_guard<std::mutex> lk(r.s->m);
  ASSERT_EQ(r.s->bytes.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(r.s->bytes[i][0], i);
}

TEST(AicaAudioRing, AFailedOpenSurfacesAtALaterPush) {
  Rig r;
  r.s->open_fails = true;
  try {
    r.ring.push(chunk_of(1));  // may or may not see the failure yet
  } catch (const std::runtime_error&) {
  }
  for (int i = 0; i < 5000 && !r.ring.failed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(r.ring.failed());
  try {
    r.ring.push(chunk_of(2));
    FAIL() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "AICA audio worker failed: AICA WinMM waveOutOpen failed");
  }
  std::string failure;
  EXPECT_EQ(r.ring.stop(&failure), "");  // nothing was submitted: no line
  EXPECT_EQ(failure, "") << "thrown at the push already";
  EXPECT_FALSE(r.ring.failed());
  EXPECT_FALSE(r.ring.started());
}

TEST(AicaAudioRing, AFailureNoPushSawIsHandedToTheStop) {
  Rig r;
  r.s->hold_open = true;  // the first push cannot see the failure yet
  r.s->open_fails = true;
  r.ring.push(chunk_of(1));
  {
    std::lock_guard<std::mutex> lk(r.s->m);
    r.s->hold_open = false;
  }
  r.s->cv.notify_all();
  for (int i = 0; i < 5000 && !r.ring.failed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(r.ring.failed());
  std::string failure;
  r.ring.stop(&failure);
  EXPECT_EQ(failure, "AICA WinMM waveOutOpen failed");
  // the ring starts afresh after a stop
  {
    std::lock_guard<std::mutex> lk(r.s->m);
    r.s->open_fails = false;
  }
  r.ring.push(chunk_of(2));
  ASSERT_TRUE(r.s->wait([&] { return r.s->bytes.size() == 1; }));
  std::thread drain([&] { r.drain_until_closed(); });
  r.ring.stop(&failure);
  drain.join();
}

TEST(AicaAudioRing, StoppingPlaysAStagedTailBeforeTheDeviceCloses) {
  Rig r;
  for (int i = 0; i < 250; ++i) r.ring.stage_frame(static_cast<i16>(i), static_cast<i16>(-i));
  EXPECT_EQ(r.ring.staging().size(), 1000u);
  EXPECT_FALSE(r.ring.started());
  std::thread drain([&] { r.drain_until_closed(); });
  std::string failure;
  const std::string line = r.ring.stop(&failure);
  drain.join();
  std::lock_guard<std::mutex> lk(r.s->m);
  ASSERT_EQ(r.s->bytes.size(), 1u);
  ASSERT_EQ(r.s->bytes[0].size(), 1000u);
  EXPECT_EQ(r.s->bytes[0][4], 1);     // frame 1, left low byte
  EXPECT_EQ(r.s->bytes[0][6], 0xFF);  // frame 1, right = -1
  EXPECT_GE(r.s->restarts, 1);        // a paused device was started for the tail
  EXPECT_TRUE(r.s->closed_with_all_done);
  EXPECT_EQ(line.rfind("[AICA WinMM] chunks=1 | chunk-ms=11 | prefill-ms=69 | device-target-ms=92 | "
                       "ring-cap-ms=371 | min-queue=",
                       0),
            0u)
      << line;
  EXPECT_EQ(r.ring.counters().chunks.load(), 0u);  // counters cleared by the stop
  EXPECT_EQ(r.ring.counters().min_queue.load(), ~0ull);
}

TEST(AicaAudioRing, StagingCutsWholeChunksAndKeepsTheRest) {
  Rig r;
  r.s->hold_open = true;
  for (int i = 0; i < 512 + 3; ++i) r.ring.stage_frame(1, 2);
  EXPECT_EQ(r.ring.count(), 1u);
  EXPECT_EQ(r.ring.staging().size(), 12u);
  r.ring.push(std::vector<u8>{});  // an empty chunk is ignored
  EXPECT_EQ(r.ring.count(), 1u);
  {
    std::lock_guard<std::mutex> lk(r.s->m);
    r.s->hold_open = false;
  }
  r.s->cv.notify_all();
  std::thread drain([&] { r.drain_until_closed(); });
  std::string failure;
  r.ring.stop(&failure);
  drain.join();
  std::lock_guard<std::mutex> lk(r.s->m);
  ASSERT_EQ(r.s->bytes.size(), 2u);
  EXPECT_EQ(r.s->bytes[0].size(), kAudioChunkBytes);
  EXPECT_EQ(r.s->bytes[1].size(), 12u);
}

TEST(AicaAudioRing, NoStatisticsWhenNothingWasSubmitted) {
  Rig r;
  std::string failure;
  EXPECT_EQ(r.ring.stop(&failure), "");
  EXPECT_TRUE(failure.empty());
  EXPECT_FALSE(r.s->opened);
}

// The host-paced mixer clock: elapsed host time to frames, capped per call.
TEST(AicaHostMixerPace, ElapsedTimeBecomesFramesUpToTheCap) {
  struct Case {
    u64 elapsed_ns;
    u64 mixed, dropped;
  };
  const Case cases[] = {{1000000000ull, 4096, 40004}, {10000000ull, 441, 0}, {22675, 0, 0}, {0, 0, 0}};
  mlv_test::InstantAudioScope device;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed_ns);
    auto rt = std::make_unique<DCRuntime>();
    rt->audio_play = 1;
    rt->audio_clock_host = 1;
    aica_host_mixer_pace(*rt, 5000);  // the first call records the time only
    EXPECT_EQ(rt->host_audio_clock[0], 5000u);
    EXPECT_EQ(rt->aica_frames, 0u);
    aica_host_mixer_pace(*rt, 5000 + c.elapsed_ns);
    EXPECT_EQ(rt->aica_frames, c.mixed);
    EXPECT_EQ(rt->host_audio_sync_counts[0], c.mixed);
    EXPECT_EQ(rt->host_audio_sync_counts[1], c.dropped);
    EXPECT_EQ(rt->host_audio_sync_counts[2], c.mixed);
    // the mixed frames went to the process's live ring; stop it again
    aica_audio_worker_stop();
  }
}

TEST(AicaHostMixerPace, TheRemainderCarriesAndOnlyTheHostClockMixes) {
  mlv_test::InstantAudioScope device;
  auto rt = std::make_unique<DCRuntime>();
  rt->audio_play = 1;
  rt->audio_clock_host = 1;
  aica_host_mixer_pace(*rt, 1);
  // 22,675 ns is just under a frame: nothing, then the carried rest makes one
  aica_host_mixer_pace(*rt, 1 + 22675);
  EXPECT_EQ(rt->aica_frames, 0u);
  aica_host_mixer_pace(*rt, 1 + 2 * 22675);
  EXPECT_EQ(rt->aica_frames, 1u);
  aica_host_mixer_pace(*rt, 1);  // time going back does nothing
  EXPECT_EQ(rt->aica_frames, 1u);
  rt->audio_clock_host = 0;
  aica_host_mixer_pace(*rt, 1000000000ull);
  EXPECT_EQ(rt->aica_frames, 1u);
  aica_audio_worker_stop();
}
