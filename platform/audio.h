// Host sound output: a block device for the live stream of 16-bit stereo
// frames, and one-shot sounds. Builds without a sound device carry a
// stand-in that takes every block and plays none of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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
