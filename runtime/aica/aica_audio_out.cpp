// The live output ring and its worker thread; see aica_audio_out.h.
#include "runtime/aica/aica_audio_out.h"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/log.h"
#include "runtime/core/runtime_registry.h"
#include "runtime/core/time/steady_clock.h"

namespace maltavane_generated {
namespace {

// Works because the slot count is a power of two. The head and tail positions only count up
// between stops and are masked on use, so position 33 is slot 33 & 31 = 1.
constexpr u64 kSlotMask = kAudioRingSlots - 1;

void raise_max(std::atomic<u64>& slot, u64 v) {
  u64 cur = slot.load(std::memory_order_relaxed);
  // A failed exchange reloads cur, so the loop ends either with v stored or with another thread's
  // value that is already at least as high.
  while (v > cur && !slot.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

void lower_min(std::atomic<u64>& slot, u64 v) {
  u64 cur = slot.load(std::memory_order_relaxed);
  while (v < cur && !slot.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

// Records the gap since the previous event of this kind.
void note_gap(std::atomic<u64>& last, std::atomic<u64>& gap_max) {
  const u64 now = dc_steady_ns();
  const u64 before = last.exchange(now, std::memory_order_relaxed);
  // A zero previous time means no event since the counters were reset, so the first event sets the
  // time but records no gap.
  if (before != 0 && now > before) raise_max(gap_max, now - before);
}

}  // namespace

AICAAudioRing::AICAAudioRing(DeviceFactory factory) : factory_(std::move(factory)) {
  staging_.reserve(kAudioChunkBytes + 4);
}

AICAAudioRing::~AICAAudioRing() {
  std::string ignored;
  stop(&ignored);
}

// Samples are stored left then right, low byte first, so -2 becomes FE FF. A frame is 4 bytes, and
// the 512th one completes a chunk and pushes it.
void AICAAudioRing::stage_frame(i16 left, i16 right) {
  const u16 l = static_cast<u16>(left);
  const u16 r = static_cast<u16>(right);
  staging_.push_back(static_cast<u8>(l));
  staging_.push_back(static_cast<u8>(l >> 8));
  staging_.push_back(static_cast<u8>(r));
  staging_.push_back(static_cast<u8>(r >> 8));
  if (staging_.size() >= kAudioChunkBytes) push_staging(false);
}

// Cuts whole chunks off the front and keeps the remainder staged unless a flush is asked for. With
// 5,000 bytes staged, two chunks go out and 904 bytes stay, or follow as a short chunk when
// flushing.
void AICAAudioRing::push_staging(bool flush_partial) {
  std::size_t at = 0;
  while (staging_.size() - at >= kAudioChunkBytes) {
    push(std::vector<u8>(staging_.begin() + at, staging_.begin() + at + kAudioChunkBytes));
    at += kAudioChunkBytes;
  }
  if (flush_partial && staging_.size() > at) {
    std::vector<u8> rest(staging_.begin() + at, staging_.end());
    // Cleared before the push because push can throw, and these bytes must not remain staged after
    // they have been handed over.
    staging_.clear();
    push(std::move(rest));
    return;
  }
  staging_.erase(staging_.begin(), staging_.begin() + at);
}

// Queues the chunk first, then starts the worker if none is started, wakes it, and last checks for
// a failure. The chunk is therefore already in the ring when this throws.
void AICAAudioRing::push(std::vector<u8> chunk) {
  if (chunk.empty()) return;
  note_gap(counters_.last_push_ns, counters_.producer_gap_max_ns);
  {
    std::lock_guard<std::mutex> lk(mutex_);
    // Dropping the oldest chunk takes the count from 32 to 31 before the new one is added, so the
    // tail never runs more than 32 ahead of the head and no queued slot is overwritten.
    if (count_ == kAudioRingSlots) {
      slots_[head_ & kSlotMask].clear();
      head_ += 1;
      count_ -= 1;
      counters_.overruns.fetch_add(1, std::memory_order_relaxed);
    }
    slots_[tail_ & kSlotMask] = std::move(chunk);
    tail_ += 1;
    count_ += 1;
    counters_.published.store(count_, std::memory_order_relaxed);
    raise_max(counters_.max_ring, count_);
  }
  if (!started_) {
    {
      // These flags are reset before the thread exists, so the new worker cannot see a stop
      // request left from an earlier run. started_ stays true after a worker failure until stop()
      // clears it, so later pushes throw again instead of starting another worker.
      std::lock_guard<std::mutex> lk(mutex_);
      stop_requested_ = false;
      failed_ = false;
      surfaced_ = false;
      error_.clear();
    }
    started_ = true;
    worker_ = std::thread([this] {
      platform::raise_audio_thread_priority();
      worker_main();
    });
  }
  cv_.notify_one();
  std::lock_guard<std::mutex> lk(mutex_);
  if (failed_) {
    surfaced_ = true;
    throw std::runtime_error("AICA audio worker failed: " + error_);
  }
}

// The order matters: staged bytes are pushed, the worker is asked to stop and joined, the
// statistics are read, and only then is the state cleared. The join lasts until the queued audio
// has played out or the worker has failed. If bytes were staged but no worker had started, the
// first push here starts one to play them.
std::string AICAAudioRing::stop(std::string* failure) {
  try {
    push_staging(true);
  } catch (const std::exception&) {
    // the failure is reported below, from the worker's own text
  }
  if (started_) {
    {
      std::lock_guard<std::mutex> lk(mutex_);
      stop_requested_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
    started_ = false;
  }
  std::string line;
  if (counters_.chunks.load() != 0) line = stats_line();
  {
    std::lock_guard<std::mutex> lk(mutex_);
    if (failed_ && !surfaced_ && failure != nullptr) *failure = error_;
    for (std::vector<u8>& s : slots_) s.clear();
    head_ = tail_ = count_ = 0;
    stop_requested_ = false;
    failed_ = false;
    surfaced_ = false;
    error_.clear();
  }
  // No worker runs any more, so the fields it normally owns can be reset from this thread.
  staging_.clear();
  in_flight_.clear();
  playing_ = false;
  reset_counters();
  return line;
}

bool AICAAudioRing::failed() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return failed_;
}

u64 AICAAudioRing::count() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return count_;
}

void AICAAudioRing::reset_counters() {
  for (std::atomic<u64>* c :
       {&counters_.published, &counters_.max_ring, &counters_.chunks, &counters_.silence_chunks, &counters_.starves,
        &counters_.overruns, &counters_.underrun_restarts, &counters_.max_queue, &counters_.last_push_ns,
        &counters_.producer_gap_max_ns, &counters_.last_submit_ns, &counters_.winmm_gap_max_ns})
    c->store(0);
  // All ones stands for "no sample yet", so the first lower_min replaces it; stats_line prints it
  // as 0.
  counters_.min_queue.store(~0ull);
}

std::string AICAAudioRing::stats_line() const {
  auto n = [](u64 v) { return std::to_string(v); };
  const u64 min_queue = counters_.min_queue.load();
  std::string s = "[AICA WinMM] chunks=" + n(counters_.chunks.load());
  // These figures are literals worked out from the constants at 44.1 kHz, rounded down: 512 frames
  // last 11.6 ms, 6 chunks 69.6, 8 chunks 92.8 and 32 chunks 371.5. They must be changed by hand
  // along with the constants.
  s += " | chunk-ms=11 | prefill-ms=69 | device-target-ms=92 | ring-cap-ms=371";
  s += " | min-queue=" + n(min_queue == ~0ull ? 0 : min_queue);
  s += " | max-queue=" + n(counters_.max_queue.load());
  s += " | max-ring=" + n(counters_.max_ring.load());
  s += " | producer-gap-max-ms=" + n(counters_.producer_gap_max_ns.load() / 1000000);
  s += " | winmm-gap-max-ms=" + n(counters_.winmm_gap_max_ns.load() / 1000000);
  s += " | audio-starves=" + n(counters_.starves.load());
  s += " | silence-chunks=" + n(counters_.silence_chunks.load());
  s += " | audio-overruns=" + n(counters_.overruns.load());
  s += " | underrun-restarts=" + n(counters_.underrun_restarts.load());
  return s + "\n";
}

// An exception leaving a thread function would terminate the process, so it is turned into a flag
// and a message under the mutex, which the producer reads in push() or stop().
void AICAAudioRing::worker_main() {
  try {
    worker_loop();
  } catch (const std::exception& e) {
    {
      std::lock_guard<std::mutex> lk(mutex_);
      failed_ = true;
      error_ = e.what();
      stop_requested_ = true;
    }
    cv_.notify_all();
    close_after_failure();
  }
}

// Runs on the worker thread. The device is reset before its blocks are unprepared, since a block
// still queued may not be released, and the device is closed last.
void AICAAudioRing::close_after_failure() {
  if (device_ && device_->is_open()) {
    device_->reset();
    for (auto& b : in_flight_) device_->unprepare(*b);
    in_flight_.clear();
    device_->close();
  }
  in_flight_.clear();
  device_.reset();
  playing_ = false;
}

void AICAAudioRing::submit(std::vector<u8> chunk, bool silence) {
  if (chunk.empty()) return;
  // Each block has its own allocation, so its address stays the same when in_flight_ grows or
  // erases entries while the device is using it.
  auto block = std::make_unique<platform::AudioBlock>();
  block->bytes = std::move(chunk);
  if (!device_->prepare(*block)) throw std::runtime_error("AICA WinMM waveOutPrepareHeader failed");
  if (!device_->write(*block)) {
    // The block is not in in_flight_ yet, so the cleanup after a failure would not find it; it has
    // to be unprepared here.
    device_->unprepare(*block);
    throw std::runtime_error("AICA WinMM waveOutWrite failed");
  }
  note_gap(counters_.last_submit_ns, counters_.winmm_gap_max_ns);
  in_flight_.push_back(std::move(block));
  raise_max(counters_.max_queue, in_flight_.size());
  counters_.chunks.fetch_add(1, std::memory_order_relaxed);
  if (silence) counters_.silence_chunks.fetch_add(1, std::memory_order_relaxed);
  restart_when_primed();
}

void AICAAudioRing::restart_when_primed() {
  if (device_ && device_->is_open() && !playing_ && in_flight_.size() >= kAudioDevicePrefill) {
    if (!device_->restart()) throw std::runtime_error("AICA WinMM waveOutRestart failed");
    playing_ = true;
  }
}

// Each pass retires finished blocks, notes an underrun, refills the device from the ring, pads
// with silence if it is starving, and then either finishes a stop or sleeps. The device starts
// paused so that blocks can gather up to the prefill before sound begins.
void AICAAudioRing::worker_loop() {
  if (!device_) device_ = factory_ ? factory_() : nullptr;
  if (!device_ || (!device_->is_open() && !device_->open())) throw std::runtime_error("AICA WinMM waveOutOpen failed");
  device_->pause();
  playing_ = false;
  in_flight_.reserve(kAudioDeviceTarget + 2);
  bool stopping = false;
  for (;;) {
    for (auto it = in_flight_.begin(); it != in_flight_.end();) {
      if (device_->done(**it)) {
        device_->unprepare(**it);
        it = in_flight_.erase(it);
      } else {
        ++it;
      }
    }
    if (playing_) {
      lower_min(counters_.min_queue, in_flight_.size());
      // The device ran dry while playing. Pausing it makes playback wait for a full prefill again
      // instead of stuttering on single chunks.
      if (in_flight_.empty()) {
        counters_.underrun_restarts.fetch_add(1, std::memory_order_relaxed);
        device_->pause();
        playing_ = false;
      }
    }
    {
      std::lock_guard<std::mutex> lk(mutex_);
      // Read before the refill. stop() makes its last push before setting the flag, so once this
      // is true an empty ring below means that no more audio is coming.
      stopping = stop_requested_;
    }
    bool took = false;
    while (in_flight_.size() < kAudioDeviceTarget) {
      std::vector<u8> chunk;
      {
        // The lock covers only taking one chunk; submitting happens outside it, so the producer
        // does not wait on device calls.
        std::lock_guard<std::mutex> lk(mutex_);
        if (count_ == 0) break;
        chunk = std::move(slots_[head_ & kSlotMask]);
        slots_[head_ & kSlotMask].clear();
        head_ += 1;
        count_ -= 1;
        counters_.published.store(count_, std::memory_order_relaxed);
      }
      took = true;
      submit(std::move(chunk), false);
    }
    // Silence is added only if this pass took nothing and at most 4 blocks remain: with 4 left, 4
    // silent chunks bring it back to 8. During a stop none is added, or the queue would never
    // drain.
    if (!stopping && playing_ && !took && in_flight_.size() <= kAudioStarveAt) {
      counters_.starves.fetch_add(1, std::memory_order_relaxed);
      while (in_flight_.size() < kAudioDeviceTarget) submit(std::vector<u8>(kAudioChunkBytes, 0), true);
    }
    restart_when_primed();
    if (stopping) {
      bool empty;
      {
        std::lock_guard<std::mutex> lk(mutex_);
        empty = count_ == 0;
      }
      if (empty) {
        // A stop with fewer than 6 blocks queued would never reach the prefill, so playback is
        // started anyway. Later passes retire the blocks until none is left and the device can be
        // closed.
        if (!in_flight_.empty() && !playing_ && device_->restart()) playing_ = true;
        if (in_flight_.empty()) {
          device_->close();
          device_.reset();
          return;
        }
      }
    }
    // Sleep until the next poll of the device, unless a stop arrives or a
    // chunk arrives that the device has room for. A chunk that must wait for
    // a block to finish does not end the sleep: the device's progress is only
    // seen by polling, once a millisecond, so a full device never makes the
    // worker spin.
    const bool room = in_flight_.size() < kAudioDeviceTarget;
    std::unique_lock<std::mutex> lk(mutex_);
    cv_.wait_until(lk, std::chrono::steady_clock::now() + kAudioPollPeriod,
                   [&] { return (stop_requested_ && !stopping) || (room && count_ != 0); });
  }
}

namespace {

void stop_process_ring(const DCRuntime*) {
  std::string ignored;
  const std::string line = aica_audio_ring().stop(&ignored);
  if (!line.empty()) dc_log_out(line.c_str());
}

}  // namespace

AICAAudioRing& aica_audio_ring() {
  // Never destroyed: a machine object that outlives the other statics still
  // reaches it from its destructor, which stops the worker.
  static AICAAudioRing* const ring = new AICAAudioRing(platform::make_audio_block_device);
  // A static initialiser runs once, so the detach hook is registered a single time however often
  // the ring is requested.
  static const bool hooked = (dc_register_runtime_detach(stop_process_ring), true);
  (void)hooked;
  return *ring;
}

void aica_audio_use_device(AICAAudioRing::DeviceFactory factory) {
  // The worker calls the factory only when it has no device, and it drops its device on finishing,
  // so the new factory takes effect at the next start.
  aica_audio_ring().set_device_factory(factory ? std::move(factory) : platform::make_audio_block_device);
}

void aica_audio_push_staging(bool flush_partial) { aica_audio_ring().push_staging(flush_partial); }

void aica_audio_ring_push(std::vector<u8> chunk) { aica_audio_ring().push(std::move(chunk)); }

std::string aica_audio_worker_stop_quiet() {
  std::string failure;
  const std::string line = aica_audio_ring().stop(&failure);
  if (!line.empty()) dc_log_out(line.c_str());
  return failure;
}

// Throws only after the stop is complete, so the ring is already cleared and a later push can
// start a new worker.
void aica_audio_worker_stop() {
  const std::string failure = aica_audio_worker_stop_quiet();
  if (!failure.empty()) throw std::runtime_error("AICA audio worker failed: " + failure);
}

}  // namespace maltavane_generated
