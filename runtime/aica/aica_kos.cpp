// The stand-in for a KOS program's sound driver: the SH-4 side writes
// commands into a queue in sound RAM; with the model on, the ARM7 does not run
// and this file consumes the queue, keeps the 64 host channels and mirrors
// each channel's status back into sound RAM.
#include <stdexcept>
#include <string>

#include "runtime/aica/aica_capture.h"
#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {
namespace {

// Seeding writes an empty header for each queue and marks them ready; until then, processing does
// nothing. Processing walks the command ring from the read offset to the write offset, copies each
// command out and hands it to execute, which changes a host channel and then mirrors it to sound
// RAM. Offsets, sizes and lengths come from memory the program can write, so they are checked
// before use, and accesses outside sound RAM read as 0 or are dropped.
constexpr u32 kCommandQueue = 0x10000;
constexpr u32 kResponseQueue = 0x18000;
constexpr u32 kQueueHeaderBytes = 24;
// 0x8000 less the 24-byte header, so the command queue ends exactly where the response queue
// begins.
constexpr u32 kQueueAreaBytes = 0x7FE8;
constexpr u32 kMirrorBase = 0x20000;
constexpr u32 kMirrorStride = 64;

constexpr u32 kChannelCommand = 2;
constexpr u32 kMinCommandWords = 8;
// Also the size of the local buffer that a command is copied into, so raising it grows that
// buffer.
constexpr u32 kMaxCommandWords = 256;
// execute reads up to word 17, so this minimum keeps it within the words copied.
constexpr u32 kMinChannelCommandWords = 24;

constexpr u32 kSubStart = 1;
constexpr u32 kSubStop = 2;
constexpr u32 kSubUpdate = 3;
constexpr u32 kFlagStartMask = 0x200000;
constexpr u32 kFlagLoadOnly = 0x100000;
constexpr u32 kFlagRate = 0x1000;
constexpr u32 kFlagVolume = 0x2000;
constexpr u32 kFlagPan = 0x4000;

std::size_t ram_size(const DCRuntime& rt) { return rt.aica_ram.size(); }

// The sum is done in 64 bits, so an address near the top of the 32-bit range cannot wrap and pass.
bool fits(const DCRuntime& rt, u64 addr, u64 bytes) { return addr + bytes <= ram_size(rt); }

u32 rd32(const DCRuntime& rt, u64 addr) {
  if (!fits(rt, addr, 4)) return 0;
  const u8* p = &rt.aica_ram[addr];
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}

void wr32(DCRuntime& rt, u64 addr, u32 v) {
  if (!fits(rt, addr, 4)) return;
  u8* p = &rt.aica_ram[addr];
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// Six words: write offset, read offset, area size, two words set to 1, and the data address. Equal
// offsets mean empty, and a zero at +16 makes processing skip the queue.
void seed_queue(DCRuntime& rt, u32 header, u32 data) {
  wr32(rt, header + 0, 0);
  wr32(rt, header + 4, 0);
  wr32(rt, header + 8, kQueueAreaBytes);
  wr32(rt, header + 12, 1);
  wr32(rt, header + 16, 1);
  wr32(rt, header + 20, data);
}

// A limit of 0 means none. The count is raised first, so a limit of 1 throws at the first start.
void check_start_limit(const DCRuntime& rt) {
  if (rt.aica_stop_after_starts != 0 && rt.aica_channel_starts >= rt.aica_stop_after_starts)
    throw std::runtime_error("AICA probe channel-start limit reached (" + std::to_string(rt.aica_channel_starts) + ")");
}

void count_start(DCRuntime& rt, u32 channel) {
  rt.aica_channel_starts += 1;
  aica_probe_channel_start(rt, channel);
  check_start_limit(rt);
}

void execute(DCRuntime& rt, const u32* w, u32 n) {
  if (w[1] != kChannelCommand || n < kMinChannelCommandWords) return;
  const u32 ch = w[3];
  const u32 flags = w[8];
  switch (flags & 0xF) {
    case kSubStart:
      // Here the channel word is a bit mask for channels 0 to 31: 5 starts channels 0 and 2 with
      // the settings they already hold.
      if (flags & kFlagStartMask) {
        for (u32 i = 0; i < 32; ++i) {
          if (!(ch & (1u << i))) continue;
          rt.aica_host_channels[i].active = 1;
          aica_kos_channel_mirror(rt, i);
          count_start(rt, i);
        }
      } else if (ch < 64) {
        AICAHostChannel& c = rt.aica_host_channels[ch];
        c.base = w[9];
        c.type = w[10];
        c.length = w[11];
        c.aux[0] = w[12];
        c.aux[1] = w[13];
        c.aux[2] = w[14];
        c.rate = w[15];
        c.volume = w[16];
        c.pan = w[17];
        c.position = 0;
        // A load-only command replaces the settings but leaves the active flag as it was.
        const bool start = !(flags & kFlagLoadOnly);
        if (start) c.active = 1;
        // Mirrored before counting, because count_start may throw and sound RAM should already
        // show the new state.
        aica_kos_channel_mirror(rt, ch);
        if (start) count_start(rt, ch);
      }
      break;
    case kSubStop:
      if (ch >= 64) break;
      rt.aica_host_channels[ch].active = 0;
      aica_kos_channel_mirror(rt, ch);
      aica_probe_stop_sound(rt);
      break;
    case kSubUpdate:
      if (ch >= 64) break;
      if (flags & kFlagRate) rt.aica_host_channels[ch].rate = w[15];
      if (flags & kFlagVolume) rt.aica_host_channels[ch].volume = w[16];
      if (flags & kFlagPan) rt.aica_host_channels[ch].pan = w[17];
      aica_kos_channel_mirror(rt, ch);
      break;
    default: break;
  }
}

}  // namespace

void aica_kos_seed_queues(DCRuntime& rt) {
  seed_queue(rt, kCommandQueue, kCommandQueue + kQueueHeaderBytes);
  seed_queue(rt, kResponseQueue, kResponseQueue + kQueueHeaderBytes);
  rt.aica_kos_queues_ready = 1;
}

void aica_kos_channel_mirror(DCRuntime& rt, u32 channel) {
  if (channel >= 64) return;
  const AICAHostChannel& c = rt.aica_host_channels[channel];
  // Channel 3 is mirrored at 0x200C0, with its rate 28 bytes in, at 0x200DC.
  const u64 m = kMirrorBase + u64{kMirrorStride} * channel;
  if (fits(rt, m, 1)) rt.aica_ram[m] = c.active ? 1 : 0;
  for (u64 i = 1; i < 4; ++i)
    if (fits(rt, m + i, 1)) rt.aica_ram[m + i] = 0;
  const u32 fields[10] = {c.base, c.type, c.length, c.aux[0], c.aux[1], c.aux[2], c.rate, c.volume, c.pan, c.position};
  for (u32 i = 0; i < 10; ++i) wr32(rt, m + 4 + 4 * i, fields[i]);
}

void aica_kos_process_queue(DCRuntime& rt) {
  // The size test makes sure the header word at +16, read next, lies wholly inside sound RAM.
  if (!rt.aica_kos_hle || !rt.aica_kos_queues_ready || ram_size(rt) <= 0x10013) return;
  if (rd32(rt, kCommandQueue + 16) == 0) return;
  const u32 write = rd32(rt, kCommandQueue + 0);
  u32 read = rd32(rt, kCommandQueue + 4);
  const u32 size = rd32(rt, kCommandQueue + 8);
  const u32 data = rd32(rt, kCommandQueue + 20);
  if (size == 0 || data >= ram_size(rt) || write == read) return;
  // A write offset the walk can never land on (past the area, or off a
  // command boundary) ends it after one pass over the area.
  u64 walked = 0;
  u32 w[kMaxCommandWords];
  while (read != write && walked < size) {
    const u32 o = read % size;
    if (!fits(rt, u64{data} + o, 4)) return;
    const u32 n = rd32(rt, u64{data} + o);
    // A bad length stops the walk with the read offset unmoved, so the next call meets the same
    // command again.
    if (n < kMinCommandWords || n > kMaxCommandWords) return;
    // Each word's offset wraps separately, as a command may cross the end of the area: with size
    // 0x7FE8 and read 0x7FE0, word 2 comes from offset 0.
    for (u32 i = 0; i < n; ++i) w[i] = rd32(rt, u64{data} + (static_cast<u64>(read) + 4ull * i) % size);
    rt.aica_kos_commands += 1;
    execute(rt, w, n);
    read = static_cast<u32>((static_cast<u64>(read) + 4ull * n) % size);
    // Stored after each command, so if execute throws, the offset still points at the command that
    // threw.
    wr32(rt, kCommandQueue + 4, read);
    walked += 4ull * n;
  }
}

}  // namespace maltavane_generated
