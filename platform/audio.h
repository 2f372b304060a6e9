// Host sound output: one stream of interleaved 16-bit stereo frames (left
// sample first) at a fixed rate. Builds without a sound device carry a
// stand-in that takes every frame and plays none of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Receives every submitted frame, on the submitting thread: `frames` frames
// of two samples each.
using AudioCapture = std::function<void(const std::int16_t* samples, std::size_t frames)>;

// One output stream. Not shared between threads: the thread that opened it
// submits to it and closes it.
class AudioOutput {
 public:
  AudioOutput() = default;
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the stream at sample_rate frames per second. False with error()
  // set when it cannot (a rate of 0, no device).
  bool open(std::uint32_t sample_rate);
  // Stops the stream; frames still queued are dropped.
  void close();
  bool is_open() const { return open_; }
  std::uint32_t sample_rate() const { return rate_; }

  // Queues `frames` frames of interleaved samples; returns how many were
  // taken (0 while closed or for null samples).
  std::size_t submit(const std::int16_t* samples, std::size_t frames);
  // Frames submitted and not yet played.
  std::size_t queued_frames() const;
  // Every frame submitted from now on is also handed to `capture` (an empty
  // function ends that).
  void set_capture(AudioCapture capture) { capture_ = std::move(capture); }

  const std::string& error() const { return error_; }
  // Empty when this build reaches a sound device, otherwise one line saying
  // what happens to the samples instead.
  static const char* unavailable_reason();

 private:
  bool open_ = false;
  std::uint32_t rate_ = 0;
  AudioCapture capture_;
  std::string error_;
};

}  // namespace platform

namespace platform {

// The block device behind live playback: 44,100 Hz, 16-bit, stereo PCM. A
// block is handed to the device by prepare() and write(); its bytes and the
// block itself must not move or be freed until done() says so (or reset()
// returned) and unprepare() ran. One thread drives a device.
struct AudioBlock {
  std::vector<std::uint8_t> bytes;
  void* os = nullptr;  // the device's own per-block record
};

class AudioBlockDevice {
 public:
  static constexpr std::uint32_t kRate = 44100;
  static constexpr std::uint32_t kBytesPerFrame = 4;

  virtual ~AudioBlockDevice() = default;
  virtual bool open() = 0;
  virtual bool is_open() const = 0;
  virtual bool prepare(AudioBlock& block) = 0;
  virtual void unprepare(AudioBlock& block) = 0;
  virtual bool write(AudioBlock& block) = 0;
  // True once the device has played the block.
  virtual bool done(const AudioBlock& block) = 0;
  virtual bool pause() = 0;
  virtual bool restart() = 0;
  // Stops playback and gives every written block back as done.
  virtual void reset() = 0;
  virtual void close() = 0;
};

// This build's sound device. Without one, the stand-in completes blocks at
// the device rate on the steady clock and plays them nowhere.
std::unique_ptr<AudioBlockDevice> make_audio_block_device();
// Empty when this build reaches a sound device, otherwise the one line the
// live output prints about it.
const char* audio_block_device_note();

// A one-shot sound from a WAV image in memory, played asynchronously: the
// image must stay valid until stop_sound() or the next play_sound_async().
// False when no sound could be started.
bool play_sound_async(const std::uint8_t* wav, std::size_t bytes);
// Ends the one-shot sound, if any, before returning.
void stop_sound();
// Gives the calling thread the highest priority the host allows a program's
// thread (the live output's worker).
void raise_audio_thread_priority();

}  // namespace platform
