// Stand-in for hosts without a sound device (the native build is headless):
// blocks complete one after another at the device rate on the steady clock
// while the device plays; nothing is heard.
#include "platform/audio.h"

#include <chrono>
#include <deque>

namespace platform {
namespace {

std::uint64_t now_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// The completion flag behind AudioBlock::os: prepare allocates it, unprepare frees it.
struct ClockBlock {
  bool done = false;
};

// No timer or thread runs here. Blocks wait in queue_, head_start_ is the time the front one
// began, and finished blocks are found only when done or pause calls advance.
class SteadyClockDevice final : public AudioBlockDevice {
 public:
  ~SteadyClockDevice() override { close(); }
  bool open() override {
    open_ = true;
    playing_ = true;
    head_start_ = now_ns();
    return true;
  }
  bool is_open() const override { return open_; }
  bool prepare(AudioBlock& block) override {
    if (block.os == nullptr) block.os = new ClockBlock{};
    return true;
  }
  void unprepare(AudioBlock& block) override {
    // The block must leave the queue before its flag is freed, because advance and reset write
    // through the os pointer of queued blocks.
    queue_erase(&block);
    delete static_cast<ClockBlock*>(block.os);
    block.os = nullptr;
  }
  bool write(AudioBlock& block) override {
    if (!open_ || block.os == nullptr) return false;
    static_cast<ClockBlock*>(block.os)->done = false;
    // After an idle spell the block starts now; counting from the old head_start_ would make it
    // finish too early.
    if (queue_.empty()) head_start_ = now_ns();
    queue_.push_back(&block);
    return true;
  }
  bool done(const AudioBlock& block) override {
    advance();
    return block.os != nullptr && static_cast<const ClockBlock*>(block.os)->done;
  }
  bool pause() override {
    // Blocks that ended before the pause must be settled first, since advance does nothing once
    // playing_ is false.
    advance();
    playing_ = false;
    return open_;
  }
  bool restart() override {
    if (!open_) return false;
    // After a pause the front block starts over at its full length; the part already played is not
    // remembered. Restarting a playing device leaves the timing alone.
    if (!playing_) head_start_ = now_ns();
    playing_ = true;
    return true;
  }
  void reset() override {
    // Queued blocks count as done after a reset, so an owner polling done does not wait for them
    // forever.
    for (AudioBlock* b : queue_) static_cast<ClockBlock*>(b->os)->done = true;
    queue_.clear();
  }
  void close() override {
    reset();
    open_ = false;
    playing_ = false;
  }

 private:
  void advance() {
    if (!playing_) return;
    const std::uint64_t now = now_ns();
    while (!queue_.empty()) {
      AudioBlock* b = queue_.front();
      // A block of kRate * kBytesPerFrame bytes lasts one second, and one half that size 500000000
      // ns.
      const std::uint64_t ns = b->bytes.size() * 1000000000ull / (kRate * kBytesPerFrame);
      if (now < head_start_ + ns) break;
      // Moves on by the block's length, not to now, so late polling adds no drift and one call can
      // finish several blocks.
      head_start_ += ns;
      static_cast<ClockBlock*>(b->os)->done = true;
      queue_.pop_front();
    }
  }
  void queue_erase(const AudioBlock* b) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it)
      if (*it == b) {
        queue_.erase(it);
        return;
      }
  }

  bool open_ = false;
  bool playing_ = false;
  std::uint64_t head_start_ = 0;
  std::deque<AudioBlock*> queue_;
};

}  // namespace

std::unique_ptr<AudioBlockDevice> make_audio_block_device() { return std::make_unique<SteadyClockDevice>(); }

const char* audio_block_device_note() {
  return "[AICA WinMM] no audio device in this build; live output is discarded (--aica-wav captures it)";
}

bool play_sound_async(const std::uint8_t* wav, std::size_t bytes) { return wav != nullptr && bytes != 0; }
void stop_sound() {}

// Normal threads cannot be raised without privileges; the stand-in plays
// nothing that could stutter.
void raise_audio_thread_priority() {}

}  // namespace platform
