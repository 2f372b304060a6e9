// Sound on WinMM. The block device is waveOut on the wave mapper, no
// callback: the worker polls each header's done flag.
#include "platform/audio.h"

// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

namespace platform {
namespace {

// Each block carries its own WAVEHDR in block.os from prepare() to unprepare(); write() and done()
// work on that header. The order for a block is open(), prepare(), write(), polling done(),
// unprepare(). A block without a header makes write() and done() return false.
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
    // One frame is 2 channels of 16 bits, so 2 * 2 = 4 bytes, which also gives the bytes per
    // second below.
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
    // The header points into the block's own bytes and copies nothing, so they must not be resized
    // or freed until unprepare().
    h->lpData = reinterpret_cast<LPSTR>(block.bytes.data());
    h->dwBufferLength = static_cast<DWORD>(block.bytes.size());
    if (waveOutPrepareHeader(handle_, h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      delete h;
      return false;
    }
    block.os = h;
    return true;
  }
  // The header is deleted whatever the system answers, so the block must no longer be queued:
  // either done() is true or reset() has run.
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
  // Stops playback and hands back all queued blocks marked done, which makes them ready for
  // unprepare().
  void reset() override {
    if (handle_ != nullptr) waveOutReset(handle_);
  }
  // WinMM refuses to close a device with blocks still queued, so reset() and unprepare() come
  // first.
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
  // SND_ASYNC returns while the sound still plays from wav, so the caller keeps that memory alive
  // until it ends or stop_sound() is called.
  return PlaySoundA(reinterpret_cast<LPCSTR>(wav), nullptr, SND_MEMORY | SND_NODEFAULT | SND_ASYNC) != FALSE;
}

void stop_sound() { PlaySoundA(nullptr, nullptr, 0); }

void raise_audio_thread_priority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST); }

}  // namespace platform
