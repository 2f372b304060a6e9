// The live output's producer side: one emulated second (44,100 frames) staged
// and pushed into the ring while the worker drains it into a device that
// plays every block at once. The producer must never wait for the device, so
// this is the cost the emulation thread pays for live playback.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/audio.h"
#include "runtime/aica/aica_audio_out.h"
#include "runtime/aica/instant_audio_device.h"

using namespace maltavane_generated;

namespace {

void BM_AudioStageOneSecond(benchmark::State& state) {
  AICAAudioRing ring([] { return std::make_unique<mlv_test::InstantAudioDevice>(); });
  for (auto _ : state) {
    for (int i = 0; i < 44100; ++i) ring.stage_frame(static_cast<i16>(i), static_cast<i16>(-i));
  }
  std::string failure;
  ring.stop(&failure);
  state.SetItemsProcessed(state.iterations() * 44100);
}
BENCHMARK(BM_AudioStageOneSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
