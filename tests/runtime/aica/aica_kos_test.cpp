// The sound-driver model on command queues the tests write into sound RAM:
// starts by mask and by parameters, load-only, stop, update, a queue that
// wraps, malformed sizes, write offsets the walk cannot reach, the seeding
// rule, the start limit and the channel key-state read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/aica/aica_control.h"
#include "runtime/aica/aica_registers.h"
#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"

using namespace maltavane_generated;

namespace {

constexpr u32 kQueue = 0x10000;
// The data area starts after a header of six words: 0x10000 + 6 * 4 = 0x10018.
constexpr u32 kData = 0x10018;
// The area takes what is left of a 0x8000-byte queue behind its 0x18-byte header. Offsets in the
// header are bytes into this area and wrap at this size.
constexpr u32 kArea = 0x7FE8;

u32 rd(const DCRuntime& rt, u32 a) {
  // Sound RAM is read as little-endian bytes. The top byte is cast before its shift, because a
  // promoted int shifted by 24 could run into the sign bit.
  return rt.aica_ram[a] | rt.aica_ram[a + 1] << 8 | rt.aica_ram[a + 2] << 16 |
         static_cast<u32>(rt.aica_ram[a + 3]) << 24;
}
void wr(DCRuntime& rt, u32 a, u32 v) {
  for (int i = 0; i < 4; ++i) rt.aica_ram[a + i] = static_cast<u8>(v >> (8 * i));
}

// A channel command of 24 words.
std::vector<u32> channel_cmd(u32 sub_flags, u32 ch, std::vector<u32> params = {}) {
  std::vector<u32> w(24, 0);
  // Word 0 is the command's own size in words, which tells the walk how far to step.
  w[0] = 24;
  w[1] = 2;
  // Word 3 is a channel number, or a bit mask of channels when the mask flag 0x200000 is set in
  // word 8.
  w[3] = ch;
  // The low bits select the sub-command (1 start, 2 stop, 3 update); the higher bits are its
  // flags.
  w[8] = sub_flags;
  // Parameters fill words 9 to 17. Anything past the ninth is dropped, and missing ones stay zero.
  for (std::size_t i = 0; i < params.size() && i < 9; ++i) w[9 + i] = params[i];
  return w;
}

// Owns a runtime with the driver model switched on, and plays the producer: tests append with
// queue(), process with run(), then look at the channels or their mirror in sound RAM. The
// constructor's enable seeds the queue headers that queue() depends on.
struct Kos {
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  Kos() { dc_aica_enable_kos_hle(*rt, true); }
  // Appends a command at the producer's write offset, word by word modulo the area.
  void queue(const std::vector<u32>& words) {
    // The read offset is not consulted, so a test must not queue more than the area holds.
    u32 w = rd(*rt, kQueue);
    for (u32 x : words) {
      wr(*rt, kData + w % kArea, x);
      w = (w + 4) % kArea;
    }
    // The write offset is stored after all the words, so it always marks the end of a complete
    // command.
    wr(*rt, kQueue, w);
  }
  void run() { aica_kos_process_queue(*rt); }
  u32 read_offset() const { return rd(*rt, kQueue + 4); }
  const AICAHostChannel& ch(u32 n) const { return rt->aica_host_channels[n]; }
  // Each channel has a 64-byte record in sound RAM, with the active flag in byte 0 and the
  // parameters from byte 4 on.
  u32 mirror(u32 n, u32 at) const { return rd(*rt, 0x20000 + 64 * n + at); }
};

// base, type, length, aux x3, rate, volume, pan
const std::vector<u32> kParams = {0x1000, 0, 300, 7, 8, 9, 22050, 200, 40};

}  // namespace

TEST(AicaKos, SwitchingOnSeedsBothQueueHeaders) {
  Kos k;
  for (u32 q : {0x10000u, 0x18000u}) {
    SCOPED_TRACE(q);
    EXPECT_EQ(rd(*k.rt, q + 0), 0u);
    EXPECT_EQ(rd(*k.rt, q + 4), 0u);
    EXPECT_EQ(rd(*k.rt, q + 8), 0x7FE8u);
    EXPECT_EQ(rd(*k.rt, q + 12), 1u);
    EXPECT_EQ(rd(*k.rt, q + 16), 1u);
    // The last header word points at the queue's own data, so it differs between the two queues.
    EXPECT_EQ(rd(*k.rt, q + 20), q + 0x18);
  }
  EXPECT_EQ(k.rt->aica_kos_queues_ready, 1);
  EXPECT_EQ(k.rt->arm7_enabled, 0);
  // Handing sound to the ARM7 withdraws both the model and its ready flag.
  dc_aica_enable_arm7(*k.rt, true, 128);
  EXPECT_EQ(k.rt->aica_kos_hle, 0);
  EXPECT_EQ(k.rt->aica_kos_queues_ready, 0);
}

// One command per case: what it leaves in channel `probe` and the counters.
struct KosCase {
  const char* name;
  std::vector<u32> cmd;
  // The probe need not be the channel the command names; some rows look at a neighbour to show it
  // was left alone.
  u32 probe;
  u8 active;
  u64 starts;
  // Rows expecting 44100, 255 and 128 see a channel's defaults, meaning the command wrote no
  // parameters there.
  u32 rate, volume, pan;
};

TEST(AicaKos, ChannelCommandsTable) {
  // Mask 0x5 has bits 0 and 2 set, so it makes two starts and skips channel 1. A full mask makes
  // 32 starts and no more, as one word has 32 bits. Update flags 0x1000 and 0x2000 together carry
  // rate and volume, 0x4000 carries pan. Channel 64 is probed at 63 to show that the number is
  // ignored, not clamped.
  const KosCase cases[] = {
      {"start with parameters", channel_cmd(1, 3, kParams), 3, 1, 1, 22050, 200, 40},
      {"load only", channel_cmd(1 | 0x100000, 3, kParams), 3, 0, 0, 22050, 200, 40},
      {"mask 0x5 starts channel 0", channel_cmd(1 | 0x200000, 0x5), 0, 1, 2, 44100, 255, 128},
      {"mask 0x5 starts channel 2", channel_cmd(1 | 0x200000, 0x5), 2, 1, 2, 44100, 255, 128},
      {"mask 0x5 leaves channel 1", channel_cmd(1 | 0x200000, 0x5), 1, 0, 2, 44100, 255, 128},
      {"mask cannot reach channel 32", channel_cmd(1 | 0x200000, 0xFFFFFFFF), 32, 0, 32, 44100, 255, 128},
      {"update rate and volume", channel_cmd(3 | 0x3000, 4, kParams), 4, 0, 0, 22050, 200, 128},
      {"update pan only", channel_cmd(3 | 0x4000, 4, kParams), 4, 0, 0, 44100, 255, 40},
      {"single channel 64 ignored", channel_cmd(1, 64, kParams), 63, 0, 0, 44100, 255, 128},
      {"other sub-command consumed", channel_cmd(9, 3, kParams), 3, 0, 0, 44100, 255, 128},
  };
  for (const KosCase& c : cases) {
    SCOPED_TRACE(c.name);
    Kos k;
    k.queue(c.cmd);
    k.run();
    EXPECT_EQ(k.rt->aica_kos_commands, 1u);
    // 24 words are 96 bytes, and a command is consumed even when it has no effect.
    EXPECT_EQ(k.read_offset(), 96u);
    EXPECT_EQ(k.ch(c.probe).active, c.active);
    EXPECT_EQ(k.rt->aica_channel_starts, c.starts);
    EXPECT_EQ(k.ch(c.probe).rate, c.rate);
    EXPECT_EQ(k.ch(c.probe).volume, c.volume);
    EXPECT_EQ(k.ch(c.probe).pan, c.pan);
    EXPECT_EQ(k.mirror(c.probe, 0) & 0xFF, c.active);
  }
}

TEST(AicaKos, StartMirrorsEveryParameterAndStopClearsTheActiveByte) {
  Kos k;
  k.queue(channel_cmd(1, 5, kParams));
  k.run();
  // The nine parameters land in command order at byte 4 and up; the tenth word, at byte 40, reads
  // 0.
  const u32 expect[] = {0x1000, 0, 300, 7, 8, 9, 22050, 200, 40, 0};
  for (u32 i = 0; i < 10; ++i) EXPECT_EQ(k.mirror(5, 4 + 4 * i), expect[i]) << i;
  EXPECT_EQ(k.mirror(5, 0), 1u);  // byte 0 = 1, bytes 1-3 = 0
  // key-state read through the register window
  EXPECT_EQ(aica_register_read(*k.rt, kAicaRegisterBase + 0x80 * 5), 0x4000u);
  k.queue(channel_cmd(2, 5));
  k.run();
  EXPECT_EQ(k.ch(5).active, 0);
  EXPECT_EQ(k.mirror(5, 0), 0u);
  EXPECT_EQ(aica_register_read(*k.rt, kAicaRegisterBase + 0x80 * 5), 0x8000u);
  EXPECT_EQ(k.rt->aica_kos_commands, 2u);
}

TEST(AicaKos, MalformedSizesStopBeforeTheCommand) {
  // Size 0 would never move the walk forward, 7 is just under the smallest accepted size, and 257
  // is too large.
  for (u32 size : {0u, 7u, 257u}) {
    SCOPED_TRACE(size);
    Kos k;
    // A good command goes first, so the test shows that work before the bad one is kept.
    k.queue(channel_cmd(1, 1, kParams));
    std::vector<u32> bad = channel_cmd(1, 2, kParams);
    bad[0] = size;
    k.queue(bad);
    k.run();
    // The offset stays at the start of the bad command: 96, not 192.
    EXPECT_EQ(k.read_offset(), 96u);
    EXPECT_EQ(k.rt->aica_kos_commands, 1u);
    EXPECT_EQ(k.ch(1).active, 1);
    EXPECT_EQ(k.ch(2).active, 0);
  }
}

TEST(AicaKos, ShortOrForeignCommandsAreConsumedWithoutEffect) {
  Kos k;
  std::vector<u32> short_cmd = channel_cmd(1, 1, kParams);
  short_cmd.resize(23);
  // 23 is a legal size for the walk, but one word short of what a channel command needs, so it is
  // stepped over.
  short_cmd[0] = 23;
  k.queue(short_cmd);
  std::vector<u32> foreign = channel_cmd(1, 1, kParams);
  foreign[1] = 3;
  k.queue(foreign);
  k.run();
  EXPECT_EQ(k.rt->aica_kos_commands, 2u);
  EXPECT_EQ(k.read_offset(), 4u * (23 + 24));
  EXPECT_EQ(k.ch(1).active, 0);
}

TEST(AicaKos, AQueueWrappingAtTheEndOfItsAreaIsReadWordByWord) {
  Kos k;
  const u32 start = kArea - 40;  // ten words before the end
  // Equal offsets mean an empty queue, here moved close to the end of the area.
  wr(*k.rt, kQueue + 0, start);
  wr(*k.rt, kQueue + 4, start);
  k.queue(channel_cmd(1, 6, kParams));
  k.run();
  // Words 0 to 9 fill the last 40 bytes and the other 14 continue at the front, so the offset ends
  // at 14 * 4 = 56.
  EXPECT_EQ(k.read_offset(), (start + 96) % kArea);
  EXPECT_EQ(k.ch(6).active, 1);
  EXPECT_EQ(k.ch(6).rate, 22050u);  // word 15 came from the front of the area
  EXPECT_EQ(k.ch(6).pan, 40u);
}

TEST(AicaKos, AWriteOffsetTheWalkCannotReachEndsAfterOnePass) {
  // past the area, and off a command boundary
  for (u32 write : {kArea + 64, 50u}) {
    SCOPED_TRACE(write);
    Kos k;
    // every word of the area reads as an 8-word command of another code
    for (u32 o = 0; o + 4 <= kArea; o += 4) wr(*k.rt, kData + o, 8);
    wr(*k.rt, kQueue, write);
    k.run();  // must return
    // One pass is the area divided by 32-byte commands, rounded up: 32744 / 32 = 1023.25, so 1024.
    EXPECT_EQ(k.rt->aica_kos_commands, (kArea + 31) / 32);
  }
}

TEST(AicaKos, ProcessEnableOffOrNoQueuesLeavesTheQueue) {
  Kos k;
  k.queue(channel_cmd(1, 1, kParams));
  // Header word 4 is the queue's process-enable; the ready flag below is a second, separate
  // condition, and both must hold.
  wr(*k.rt, kQueue + 16, 0);
  k.run();
  EXPECT_EQ(k.read_offset(), 0u);
  wr(*k.rt, kQueue + 16, 1);
  k.rt->aica_kos_queues_ready = 0;
  k.run();
  EXPECT_EQ(k.read_offset(), 0u);
  k.rt->aica_kos_queues_ready = 1;
  // The same command is now consumed, so the two refused runs did not lose it.
  k.run();
  EXPECT_EQ(k.read_offset(), 96u);
}

TEST(AicaKos, TheStartLimitThrowsWithoutAdvancingPastTheCommand) {
  Kos k;
  k.rt->aica_stop_after_starts = 2;
  k.queue(channel_cmd(1, 1, kParams));
  k.queue(channel_cmd(1, 2, kParams));
  k.queue(channel_cmd(1, 3, kParams));
  // The exception is caught by hand so that its text can be compared.
  try {
    k.run();
    FAIL() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "AICA probe channel-start limit reached (2)");
  }
  // The second start reaches the limit and throws before its offset is stored, so only the first
  // command counts as read.
  EXPECT_EQ(k.read_offset(), 96u);
  EXPECT_EQ(k.ch(3).active, 0);
}

TEST(AicaKos, QueuesAreSeededAtAReleaseNotAtEveryRunningWrite) {
  Kos k;
  aica_arm7_reset_write(*k.rt, 1);  // hold
  aica_arm7_reset_write(*k.rt, 0);  // release: seeded
  k.queue(channel_cmd(1, 1, kParams));
  // One queued command leaves the write offset at 96; seeding again would set it back to 0 and
  // lose the command.
  const u32 queued = rd(*k.rt, kQueue);
  aica_arm7_reset_write(*k.rt, 0);  // still running: the queue stays
  EXPECT_EQ(rd(*k.rt, kQueue), queued);
  k.run();
  EXPECT_EQ(k.ch(1).active, 1);
  // A hold followed by a release is a real restart, so both offsets return to 0.
  aica_arm7_reset_write(*k.rt, 1);
  aica_arm7_reset_write(*k.rt, 0);
  EXPECT_EQ(rd(*k.rt, kQueue), 0u);
  EXPECT_EQ(rd(*k.rt, kQueue + 4), 0u);
}

TEST(AicaKos, TheStatisticsLineCountsCommandsAndStarts) {
  Kos k;
  k.queue(channel_cmd(1, 1, kParams));
  k.queue(channel_cmd(2, 1));
  k.run();
  // The stop counts as a command but not as a channel start.
  EXPECT_EQ(aica_stats_line(*k.rt), "[AICA HLE] commands=2 | channel-starts=1 | queue-ready=yes\n");
  auto fresh = std::make_unique<DCRuntime>();
  EXPECT_EQ(aica_stats_line(*fresh), "[AICA HLE] commands=0 | channel-starts=0 | queue-ready=no\n");
}
