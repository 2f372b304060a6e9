// The frame stream is still a stand-in: a stream takes every frame, hands it
// to the capture when there is one and drops it; nothing ever waits to be
// played.
#include "platform/audio.h"

// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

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
  return "no sound device on this host build yet (WinMM output is not built in): samples are captured or discarded";
}

}  // namespace platform

// The block device on WinMM: waveOut on the wave mapper, no callback; the
// worker polls each header's done flag.

namespace platform {
namespace {

class WaveOutDevice final : public AudioBlockDevice {
 public:
  ~WaveOutDevice() override { close(); }
  bool open() override {
    if (handle_ != nullptr) return true;
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = kRate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = kRate * 4;
    HWAVEOUT h = nullptr;
    if (waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return false;
    handle_ = h;
    return true;
  }
  bool is_open() const override { return handle_ != nullptr; }
  bool prepare(AudioBlock& block) override {
    if (handle_ == nullptr) return false;
    auto* h = new WAVEHDR{};
    h->lpData = reinterpret_cast<LPSTR>(block.bytes.data());
    h->dwBufferLength = static_cast<DWORD>(block.bytes.size());
    if (waveOutPrepareHeader(handle_, h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      delete h;
      return false;
    }
    block.os = h;
    return true;
  }
  void unprepare(AudioBlock& block) override {
    auto* h = static_cast<WAVEHDR*>(block.os);
    if (h == nullptr) return;
    if (handle_ != nullptr) waveOutUnprepareHeader(handle_, h, sizeof(WAVEHDR));
    delete h;
    block.os = nullptr;
  }
  bool write(AudioBlock& block) override {
    auto* h = static_cast<WAVEHDR*>(block.os);
    return handle_ != nullptr && h != nullptr && waveOutWrite(handle_, h, sizeof(WAVEHDR)) == MMSYSERR_NOERROR;
  }
  bool done(const AudioBlock& block) override {
    const auto* h = static_cast<const WAVEHDR*>(block.os);
    return h != nullptr && (h->dwFlags & WHDR_DONE) != 0;
  }
  bool pause() override { return handle_ != nullptr && waveOutPause(handle_) == MMSYSERR_NOERROR; }
  bool restart() override { return handle_ != nullptr && waveOutRestart(handle_) == MMSYSERR_NOERROR; }
  void reset() override {
    if (handle_ != nullptr) waveOutReset(handle_);
  }
  void close() override {
    if (handle_ == nullptr) return;
    waveOutClose(handle_);
    handle_ = nullptr;
  }

 private:
  HWAVEOUT handle_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioBlockDevice> make_audio_block_device() { return std::make_unique<WaveOutDevice>(); }

const char* audio_block_device_note() { return ""; }

bool play_sound_async(const std::uint8_t* wav, std::size_t bytes) {
  if (wav == nullptr || bytes == 0) return false;
  return PlaySoundA(reinterpret_cast<LPCSTR>(wav), nullptr, SND_MEMORY | SND_NODEFAULT | SND_ASYNC) != FALSE;
}

void stop_sound() { PlaySoundA(nullptr, nullptr, 0); }

void raise_audio_thread_priority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST); }

}  // namespace platform
