// The host poll of port A on the Windows build's own back end, timed under
// Wine, where XInput answers "not connected", WinMM finds no joystick and no
// window of ours is in front: the no-pad paths. Google Benchmark is not built
// for the Windows toolchain, so this program times batches of polls itself
// and prints the best and the median batch in nanoseconds per poll.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "runtime/devices/maple_builtin.h"
#include "runtime/orsomar.h"

using namespace maltavane_generated;

int main() {
  constexpr int kBatches = 15;
  constexpr int kPolls = 20000;
  auto rt = std::make_unique<DCRuntime>();
  rt->maple_host_input = 1;
  for (int i = 0; i < kPolls; ++i) maple_poll_host_input(*rt);  // warm up: the libraries are loaded once
  std::vector<double> ns;
  for (int b = 0; b < kBatches; ++b) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kPolls; ++i) maple_poll_host_input(*rt);
    const auto t1 = std::chrono::steady_clock::now();
    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / kPolls);
  }
  std::sort(ns.begin(), ns.end());
  std::printf("[bench] host poll, no pad: best %.0f ns, median %.0f ns per poll (%d batches of %d; polls=%llu)\n",
              ns.front(), ns[ns.size() / 2], kBatches, kPolls, static_cast<unsigned long long>(rt->maple_host_polls));
  return 0;
}
