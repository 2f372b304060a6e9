// Live playback: the mixer's 44.1 kHz stereo frames are cut into 2,048-byte
// chunks (512 frames) on the emulation thread and pushed into a 32-slot ring;
// one worker thread keeps up to 8 chunks queued in the sound device, starts
// it once 6 are queued and fills gaps with silence. A full ring drops its
// oldest chunk, so the producer never waits. A failure inside the worker is
// thrown at the producer's next push.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

inline constexpr std::size_t kAudioChunkBytes = 2048;
inline constexpr std::size_t kAudioRingSlots = 32;
inline constexpr std::size_t kAudioDevicePrefill = 6;
inline constexpr std::size_t kAudioDeviceTarget = 8;
inline constexpr std::size_t kAudioStarveAt = 4;
// The worker looks at the device's progress this often, and never more often.
inline constexpr std::chrono::milliseconds kAudioPollPeriod{1};

// Statistics of one ring; times are steady-clock nanoseconds.
struct AICAAudioCounters {
  std::atomic<u64> published{0};  // chunks in the ring
  std::atomic<u64> max_ring{0};
  std::atomic<u64> chunks{0};  // blocks submitted, silence included
  std::atomic<u64> silence_chunks{0};
  std::atomic<u64> starves{0};
  std::atomic<u64> overruns{0};
  std::atomic<u64> underrun_restarts{0};
  std::atomic<u64> min_queue{~0ull};
  std::atomic<u64> max_queue{0};
  std::atomic<u64> last_push_ns{0};
  std::atomic<u64> producer_gap_max_ns{0};
  std::atomic<u64> last_submit_ns{0};
  std::atomic<u64> winmm_gap_max_ns{0};
};

class ORSOMAR_API AICAAudioRing {
 public:
  using DeviceFactory = std::function<std::unique_ptr<platform::AudioBlockDevice>()>;

  explicit AICAAudioRing(DeviceFactory factory);
  ~AICAAudioRing();
  AICAAudioRing(const AICAAudioRing&) = delete;
  AICAAudioRing& operator=(const AICAAudioRing&) = delete;

  // Producer side (the emulation thread).
  std::vector<u8>& staging() { return staging_; }
  // Appends one frame; a full chunk goes to the ring.
  void stage_frame(i16 left, i16 right);
  void push_staging(bool flush_partial);
  void push(std::vector<u8> chunk);
  // Hands staged bytes to the ring, lets the worker play everything out and
  // close the device, then clears the ring and its counters. Returns the
  // statistics line when any chunk was submitted (else empty) and puts the
  // message of a worker failure that no push has thrown into *failure.
  // Never throws.
  std::string stop(std::string* failure);

  // Another device for the next worker (tests); only while none runs.
  void set_device_factory(DeviceFactory factory) { factory_ = std::move(factory); }
  bool started() const { return started_; }
  bool failed() const;
  u64 count() const;
  const AICAAudioCounters& counters() const { return counters_; }
  std::string stats_line() const;

 private:
  struct Block;
  void worker_main();
  void worker_loop();
  void submit(std::vector<u8> chunk, bool silence);
  void restart_when_primed();
  void close_after_failure();
  void reset_counters();

  DeviceFactory factory_;
  std::vector<u8> staging_;
  std::vector<u8> slots_[kAudioRingSlots];
  u64 head_ = 0;
  u64 tail_ = 0;
  u64 count_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::thread worker_;
  bool started_ = false;
  bool stop_requested_ = false;
  bool failed_ = false;
  bool surfaced_ = false;  // a push has thrown the failure already
  std::string error_;
  // worker-only
  std::unique_ptr<platform::AudioBlockDevice> device_;
  std::vector<std::unique_ptr<platform::AudioBlock>> in_flight_;
  bool playing_ = false;
  AICAAudioCounters counters_;
};

// The process's ring, on this build's sound device.
ORSOMAR_API AICAAudioRing& aica_audio_ring();
// Puts the process's ring on another device while it is stopped (tests); an
// empty factory restores this build's device.
ORSOMAR_API void aica_audio_use_device(AICAAudioRing::DeviceFactory factory);
ORSOMAR_API void aica_audio_push_staging(bool flush_partial);
ORSOMAR_API void aica_audio_ring_push(std::vector<u8> chunk);
// Stops the process's worker, prints its statistics line (when any chunk was
// submitted) and throws a worker failure that had not surfaced yet; the
// quiet form returns that failure's message instead (empty when none).
ORSOMAR_API void aica_audio_worker_stop();
ORSOMAR_API std::string aica_audio_worker_stop_quiet();

}  // namespace maltavane_generated
