// Stand-in for hosts without a sound device: the native build is headless, so
// a stream takes every frame, hands it to the capture when there is one and
// drops it; nothing ever waits to be played.
#include "platform/audio.h"

namespace platform {

AudioOutput::~AudioOutput() { close(); }

bool AudioOutput::open(std::uint32_t sample_rate) {
  if (sample_rate == 0) {
    error_ = "audio output needs a sample rate above 0";
    return false;
  }
  open_ = true;
  rate_ = sample_rate;
  error_.clear();
  return true;
}

void AudioOutput::close() {
  open_ = false;
  rate_ = 0;
}

std::size_t AudioOutput::submit(const std::int16_t* samples, std::size_t frames) {
  if (!open_ || samples == nullptr || frames == 0) return 0;
  if (capture_) capture_(samples, frames);
  return frames;
}

std::size_t AudioOutput::queued_frames() const { return 0; }

const char* AudioOutput::unavailable_reason() {
  return "no sound device on this host build (headless): samples are captured or discarded";
}

}  // namespace platform
