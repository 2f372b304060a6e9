// A sound device that has played every block as soon as it is written, for
// the tests that run the process's live output (a Wine prefix has no device).
#pragma once
#include <memory>

#include "platform/audio.h"
#include "runtime/aica/aica_audio_out.h"

namespace mlv_test {

class InstantAudioDevice final : public platform::AudioBlockDevice {
 public:
  bool open() override { return open_ = true; }
  bool is_open() const override { return open_; }
  bool prepare(platform::AudioBlock&) override { return true; }
  void unprepare(platform::AudioBlock&) override {}
  bool write(platform::AudioBlock&) override { return true; }
  bool done(const platform::AudioBlock&) override { return true; }
  bool pause() override { return true; }
  bool restart() override { return true; }
  void reset() override {}
  void close() override { open_ = false; }

 private:
  bool open_ = false;
};

// Puts the process's live output on the instant device for the life of the object.
struct InstantAudioScope {
  InstantAudioScope() {
    maltavane_generated::aica_audio_use_device([] { return std::make_unique<InstantAudioDevice>(); });
  }
  ~InstantAudioScope() { maltavane_generated::aica_audio_use_device(nullptr); }
};

}  // namespace mlv_test
