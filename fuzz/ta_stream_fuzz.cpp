// libFuzzer target: the TA front end on arbitrary packet streams. The input
// is read as 33-byte records (a control byte, then a 32-byte packet): the
// control byte picks the source, whether the packet is staged or parsed at
// once, and between packets the list registers' replays and resets and the
// fast-path flags. Nothing in a stream may crash, hang or misbehave.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/ta/pvr_ta.h"

using namespace maltavane_generated;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static DCRuntime* rt = new DCRuntime();  // one machine: its construction dominates a run otherwise
  pvr_ta_replay_staged(*rt);
  pvr_ta_list_reset(*rt, true);
  pvr_drop_frame_lists(*rt);
  rt->ta_provenance_enabled = size > 0 && (data[0] & 1);
  for (std::size_t at = 0; at + 33 <= size; at += 33) {
    const std::uint8_t ctl = data[at];
    const std::uint8_t* pkt = data + at + 1;
    const u8 source = static_cast<u8>(1 + ctl % 3);
    switch ((ctl >> 2) & 7) {
      case 0: pvr_ta_replay_staged(*rt); break;
      case 1:
        pvr_ta_replay_staged(*rt);
        pvr_ta_list_reset(*rt, false);
        break;
      case 2:
        rt->pvr_mt_fast_path = (ctl >> 5) & 1;
        rt->pvr_gpu_fast_path = (ctl >> 6) & 1;
        break;
      case 3: pvr_ta_process_parameter(*rt, pkt, source, 0x8C000000u + static_cast<u32>(at)); continue;
      default: break;
    }
    pvr_ta_fifo_write(*rt, pkt, source, 0x8C000000u + static_cast<u32>(at));
  }
  pvr_ta_replay_staged(*rt);
  if (rt->soft_vertices.size() > (1u << 20)) pvr_drop_frame_lists(*rt);
  return 0;
}
