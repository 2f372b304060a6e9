// Host sound output: one stream of interleaved 16-bit stereo frames (left
// sample first) at a fixed rate. Builds without a sound device carry a
// stand-in that takes every frame and plays none of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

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
