// The command state and multi-sector transfers: request ids, the one queued
// request, publishing, streamed pieces into main RAM and elsewhere, the DMA-end
// interrupt, and what a refused or faulting transfer leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/plugins/gdrom/fakes.h"

namespace mlv::gdplug::test {
namespace {

using maltavane_generated::GDROMControlV2;
using maltavane_generated::MLVGDROMStatsV2;

// 80 sectors make 163840 bytes, two and a half 64 KiB pieces, so a transfer can span several
// pieces and still fit on the disc.
constexpr std::uint32_t kSectors = 80;  // FAD 150 to 229, 2048-byte sectors
constexpr std::uint32_t kMainDest = 0x8C010000u;

struct Commanded : Plugin {
  TempDir dir;
  const GDROMControlV2* v2 = nullptr;
  // Passing false leaves the plugin without a disc map, which is enough for tests that only touch
  // the command state.
  explicit Commanded(bool loaded = true) {
    v2 = static_cast<const GDROMControlV2*>(
        descriptor()->query_interface(instance, maltavane_generated::kGdromControlV2Name, 0x20000));
    if (!loaded) return;
    // The image has to be written first because the map text embeds the path that write_image
    // returns.
    const std::string image = write_image(dir, "disc.img", kSectors * 2048);
    EXPECT_TRUE(load(dir.write("disc.map", "MLV_DISC_MAP_V1\nimage=" + image + "\n")));
  }
  // Returns the live state by reference, so tests can force a status or plant sentinel values as
  // well as read what a call left behind.
  MLVGDROMCommandStateV2& c() { return in().command; }
  // Copies n bytes of main RAM. There is no bounds check, so the whole range has to lie inside
  // host.ram.
  std::vector<std::uint8_t> ram(std::uint32_t guest, std::uint32_t n) {
    const std::uint32_t o = FakeHost::off(guest);
    return {host.ram.begin() + o, host.ram.begin() + o + n};
  }
};

// Expected disc content: FAD 150 maps to image byte 0, so FAD 151 with offset 0 starts at image
// byte 2048. The FAD must be at least 150, or the unsigned subtraction wraps.
std::vector<std::uint8_t> sector_bytes(std::uint32_t fad, std::uint32_t offset, std::uint32_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::uint32_t i = 0; i < n; ++i) v[i] = image_byte(static_cast<std::uint64_t>(fad - 150) * 2048 + offset + i);
  return v;
}

TEST(GdromCommand, TableLayout) {
  const GDROMControlV2* t = control_v2();
  EXPECT_EQ(t->abi_version, 0x20000u);
  EXPECT_EQ(t->struct_size, 0x58u);
  // Reads the table as a plain array of pointers, which relies on ten adjacent entries starting at
  // reset_command_state. On a 64-bit build they take 80 of the 0x58 (88) bytes, leaving 8 for what
  // comes before them.
  const void* const* slots = reinterpret_cast<const void* const*>(&t->reset_command_state);
  for (int i = 0; i < 10; ++i) EXPECT_NE(slots[i], nullptr) << i;
}

TEST(GdromCommand, RequestIdsAndTheOneQueuedRequest) {
  Commanded p(false);
  p.v1->set_trace(p.instance, true);
  const std::uint32_t params[4] = {0x96, 0x10, 0xABC, 0};
  std::uint32_t id = 0;
  ASSERT_TRUE(p.v2->request_command(p.instance, 0x10, params, &id));
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(p.c().request_id, 2u);
  EXPECT_EQ(p.c().next_request_id, 3u);
  EXPECT_EQ(p.c().status, 1u);
  EXPECT_EQ(p.c().command, 0x10u);
  EXPECT_EQ(p.c().params[2], 0xABCu);
  EXPECT_EQ(p.host.last_log(), "TRACE CMD request id=2 cmd=0x10 p0=0x96 p1=0x10 p2=0xABC p3=0x0");
  // Each of these statuses is forced directly and must block a new request. The refused command
  // 0x11 then shows up neither in the counter nor in the stored command.
  for (std::uint32_t busy : {1u, 2u, 3u}) {
    p.c().status = busy;
    EXPECT_FALSE(p.v2->request_command(p.instance, 0x11, params, &id)) << busy;
  }
  EXPECT_EQ(p.in().commands, 1u);
  EXPECT_EQ(p.c().command, 0x10u);

  // Wraparound: a next id of 0xFFFFFFFF or 0 is never handed out, and numbering resumes at 1. A
  // reset leaves request_id at 0xFFFFFFFF, so an issued id cannot be confused with that state.
  for (std::uint32_t next : {0xFFFFFFFFu, 0u}) {
    p.c().status = 0;
    p.c().next_request_id = next;
    // Sentinels that tell apart what a request clears (the results) from what it keeps (the
    // position).
    p.c().current_fad = 777;
    p.c().result[1] = 9;
    ASSERT_TRUE(p.v2->request_command(p.instance, 0x12, params, &id));
    EXPECT_EQ(id, 1u) << next;
    EXPECT_EQ(p.c().next_request_id, 2u);
    EXPECT_EQ(p.c().current_fad, 777u);  // left alone
    EXPECT_EQ(p.c().result[1], 0u);
  }
  EXPECT_FALSE(p.v2->request_command(p.instance, 0x12, nullptr, &id));
  EXPECT_FALSE(p.v2->request_command(p.instance, 0x12, params, nullptr));
  EXPECT_FALSE(p.v2->request_command(nullptr, 0x12, params, &id));
}

TEST(GdromCommand, ResetGetAndPublish) {
  Commanded p(false);
  ASSERT_TRUE(p.v2->reset_command_state(p.instance, 4321));
  MLVGDROMCommandStateV2 s{};
  ASSERT_TRUE(p.v2->get_command_state(p.instance, &s));
  EXPECT_EQ(s.struct_size, 80u);
  EXPECT_EQ(s.request_id, 0xFFFFFFFFu);
  EXPECT_EQ(s.next_request_id, 2u);
  EXPECT_EQ(s.current_fad, 4321u);

  s.status = 7;
  // Zero is not accepted as a next id. The rest of the published state is taken, but the stored
  // next id stays at 2.
  s.next_request_id = 0;
  s.multi_total = 55;
  // A caller's structure may be larger than 80 bytes; the stored size remains 80.
  s.struct_size = 96;
  ASSERT_TRUE(p.v2->publish_command_state(p.instance, &s, true));
  EXPECT_EQ(p.c().struct_size, 80u);
  EXPECT_EQ(p.c().status, 7u);
  EXPECT_EQ(p.c().multi_total, 55u);
  EXPECT_EQ(p.c().next_request_id, 2u);  // the previous one kept
  // The last argument only affects the delegated counter: both publishes are counted, but just the
  // one passing true counts as delegated.
  ASSERT_TRUE(p.v2->publish_command_state(p.instance, &s, false));
  EXPECT_EQ(p.in().command_publishes, 2u);
  EXPECT_EQ(p.in().delegated, 1u);
  // One byte short of the 80 required. The status changed alongside it proves that a refused
  // publish copies nothing.
  s.struct_size = 79;
  s.status = 1;
  EXPECT_FALSE(p.v2->publish_command_state(p.instance, &s, false));
  EXPECT_EQ(p.c().status, 7u);
  EXPECT_EQ(p.in().command_publishes, 2u);
  EXPECT_FALSE(p.v2->publish_command_state(p.instance, nullptr, false));
  EXPECT_FALSE(p.v2->get_command_state(p.instance, nullptr));

  ASSERT_TRUE(p.v2->set_callback(p.instance, 0x8C001234u, 77));
  EXPECT_EQ(p.c().callback, 0x8C001234u);
  EXPECT_EQ(p.c().callback_arg, 77u);
}

TEST(GdromCommand, BeginMultiNeedsAMapAndASaneSize) {
  Commanded empty(false);
  EXPECT_FALSE(empty.v2->begin_multi(empty.instance, 150, 1));
  Commanded p;
  // Zero sectors is a valid request that finishes at once: status goes straight to 2 with
  // result[3] at 0, whereas a stream with data waiting has status 3 and result[3] at 1.
  ASSERT_TRUE(p.v2->begin_multi(p.instance, 150, 0));
  EXPECT_EQ(p.c().status, 2u);
  EXPECT_EQ(p.c().result[3], 0u);
  p.c().status = 0;
  // 2097152 sectors of 2048 bytes are exactly 2^32, which no longer fits the 32-bit byte total.
  // One sector fewer gives 0xFFFFF800, the largest total accepted.
  EXPECT_FALSE(p.v2->begin_multi(p.instance, 150, 2097152));
  EXPECT_EQ(p.c().status, 0u);
  EXPECT_EQ(p.in().multi_begins, 1u);
  // Far more than the 80 sectors on the disc, yet accepted: begin checks only the byte total, and
  // the disc's end is enforced when data is transferred.
  ASSERT_TRUE(p.v2->begin_multi(p.instance, 150, 2097151));
  EXPECT_EQ(p.c().multi_total, 0xFFFFF800u);
  EXPECT_EQ(p.c().status, 3u);
  EXPECT_EQ(p.c().result[3], 1u);
}

TEST(GdromCommand, PiecesThroughTheMappedSpan) {
  Commanded p;
  p.v1->set_trace(p.instance, true);
  p.c().current_fad = 999;
  ASSERT_TRUE(p.v2->begin_multi(p.instance, 151, 1));
  EXPECT_EQ(p.c().current_fad, 999u);  // begin moves no position
  ASSERT_TRUE(p.v2->multi_transfer(p.instance, kMainDest, 100, false));
  ASSERT_TRUE(p.v2->multi_transfer(p.instance, kMainDest + 100, 100, false));
  // multi_offset counts bytes within the sector multi_fad, while result[2] counts bytes delivered
  // so far. Both are 200 here because the stream is still in its first sector.
  EXPECT_EQ(p.c().multi_offset, 200u);
  EXPECT_EQ(p.c().multi_fad, 151u);
  EXPECT_EQ(p.c().result[2], 200u);
  EXPECT_EQ(p.c().result[3], 1u);
  EXPECT_EQ(p.c().status, 3u);
  EXPECT_FALSE(p.v2->multi_transfer(p.instance, kMainDest, 1849, false));  // more than remains
  EXPECT_EQ(p.c().multi_remaining, 1848u);
  // Takes the stream from 200 to 2048 bytes, so the offset rolls over to 0 and the FAD steps to
  // 152. Only with the stream complete does current_fad follow.
  ASSERT_TRUE(p.v2->multi_transfer(p.instance, kMainDest + 200, 1848, true));
  EXPECT_EQ(p.host.last_log(), "TRACE DMA transfer dest=0x8C0100C8 bytes=1848 remaining=0");
  EXPECT_EQ(p.c().multi_fad, 152u);
  EXPECT_EQ(p.c().multi_offset, 0u);
  EXPECT_EQ(p.c().status, 2u);
  EXPECT_EQ(p.c().current_fad, 152u);
  EXPECT_EQ(p.c().result[3], 0u);
  EXPECT_EQ(p.ram(kMainDest, 2048), sector_bytes(151, 0, 2048));
  EXPECT_EQ(p.host.byte_writes, 0u);
  // One mapping for each accepted transfer; the refused 1849-byte one never got that far.
  EXPECT_EQ(p.host.maps, 3u);
  EXPECT_EQ(p.in().transfers, 3u);
  EXPECT_EQ(p.in().pio_transfers, 2u);
  EXPECT_EQ(p.in().dma_transfers, 1u);
  EXPECT_EQ(p.in().dma_irqs, 1u);
  EXPECT_EQ(p.in().reads, 3u);
  // All three transfers lie in sector 151, and it is counted again for each call.
  EXPECT_EQ(p.in().read_sectors, 3u);
  ASSERT_EQ(p.host.raised.size(), 1u);
  EXPECT_EQ(p.host.raised[0], std::make_pair(0u, 0x4000u));
  EXPECT_FALSE(p.v2->multi_transfer(p.instance, kMainDest, 1, false));  // status 2 now
}

TEST(GdromCommand, LargeStreamInPiecesAcrossSectors) {
  Commanded p;
  ASSERT_TRUE(p.v2->begin_multi(p.instance, 150, kSectors));
  // 98311 bytes, which is 48 whole sectors plus 7 bytes, so the second call starts in the middle
  // of a sector.
  const std::uint32_t first = 3 * kTransferPiece / 2 + 7;  // more than one 64 KiB piece, odd length
  ASSERT_TRUE(p.v2->multi_transfer(p.instance, kMainDest, first, true));
  ASSERT_TRUE(p.v2->multi_transfer(p.instance, kMainDest + first, kSectors * 2048 - first, true));
  EXPECT_EQ(p.ram(kMainDest, kSectors * 2048), sector_bytes(150, 0, kSectors * 2048));
  EXPECT_EQ(p.c().status, 2u);
  EXPECT_EQ(p.c().current_fad, 150u + kSectors);
  // The first call touches 49 sectors and the second 32, giving 81 for an 80-sector disc.
  // read_bytes counts only the bytes asked for and has no such overlap.
  EXPECT_EQ(p.in().read_sectors, kSectors + 1);  // the sector split between the two calls counts twice
  EXPECT_EQ(p.in().read_bytes, kSectors * 2048u);
  // The interrupt belongs to each transfer that asks for it, not to the end of the stream.
  EXPECT_EQ(p.host.raised.size(), 2u);
}

TEST(GdromCommand, ByteWritesOutsideMainRamOrPastItsEnd) {
  struct Case {
    std::uint32_t dest;
    bool main_ram;
  };
  // The second destination starts 128 bytes before the end of main RAM, so half of the 256 bytes
  // fall beyond it. A range that is not wholly inside main RAM is written byte by byte without
  // trying to map it.
  for (const Case& c : {Case{0xA5000000u, false}, Case{0x8CFFFF80u, true}}) {
    Commanded p;
    ASSERT_TRUE(p.v2->begin_multi(p.instance, 160, 1));
    ASSERT_TRUE(p.v2->multi_transfer(p.instance, c.dest, 256, false));
    EXPECT_EQ(p.host.byte_writes, 256u);
    EXPECT_EQ(p.host.maps, 0u);
    const std::vector<std::uint8_t> want = sector_bytes(160, 0, 256);
    for (std::uint32_t i = 0; i < 256; ++i) {
      const std::uint32_t a = c.dest + i;
      const std::uint8_t got =
          c.main_ram && FakeHost::off(a) < kRamSize ? p.host.ram[FakeHost::off(a)] : p.host.elsewhere[a];
      ASSERT_EQ(got, want[i]) << std::hex << a;
    }
  }
}

TEST(GdromCommand, NoUsableSpanAndNoWrite8CountsTheReadOnly) {
  Commanded p;
  p.host.services.map_memory = nullptr;
  p.host.services.write8 = nullptr;
  ASSERT_TRUE(p.v2->begin_multi(p.instance, 150, 1));
  EXPECT_FALSE(p.v2->multi_transfer(p.instance, kMainDest, 512, false));
  // The disc read succeeded and is counted, but with no way to deliver the bytes the stream does
  // not advance and no transfer is counted.
  EXPECT_EQ(p.in().reads, 1u);
  EXPECT_EQ(p.c().multi_remaining, 2048u);
  EXPECT_EQ(p.in().transfers, 0u);
}

TEST(GdromCommand, OversizedTransferRefusedBeforeReading) {
  Commanded p;
  ASSERT_TRUE(p.v2->begin_multi(p.instance, 150, 2097151));
  // Four gigabytes that the disc does not hold: refused before any read or
  // allocation of the guest's size.
  EXPECT_FALSE(p.v2->multi_transfer(p.instance, kMainDest, 0xFFFFF800u, true));
  // Both sizes are within the 0xFFFFF800 bytes remaining, so it is the disc's extent that refuses
  // them.
  EXPECT_FALSE(p.v2->multi_transfer(p.instance, 0xA5000000u, 0xFFFFF000u, false));
  EXPECT_EQ(p.in().reads, 0u);
  EXPECT_EQ(p.host.byte_writes, 0u);
  EXPECT_EQ(p.host.maps, 0u);
  EXPECT_EQ(p.c().multi_remaining, 0xFFFFF800u);
  EXPECT_EQ(p.c().status, 3u);
  // Past the last sector by one byte.
  ASSERT_TRUE(p.v2->begin_multi(p.instance, 150, kSectors + 1));
  // The stream was begun with 81 sectors, so the remaining count would allow this size; only the
  // end of the disc stops it. The exact disc size then succeeds.
  EXPECT_FALSE(p.v2->multi_transfer(p.instance, kMainDest, kSectors * 2048 + 1, false));
  ASSERT_TRUE(p.v2->multi_transfer(p.instance, kMainDest, kSectors * 2048, false));
}

// An image cut short after the map was loaded: the transfer's first 64 KiB
// piece still reads, a later one does not. The transfer fails and changes
// nothing, in guest memory either, through the mapped span and byte by byte.
TEST(GdromCommand, ATransferWhoseLaterPieceFailsChangesNothing) {
  for (const std::uint32_t dest : {kMainDest, 0xA5000000u}) {
    SCOPED_TRACE(dest);
    Commanded p;
    const std::uint32_t bytes = 2 * kTransferPiece;  // of the 160 KiB disc
    ASSERT_TRUE(p.v2->begin_multi(p.instance, 150, kSectors));
    const MLVGDROMCommandStateV2 before = p.c();
    // A known fill makes any stray write visible, including a first piece copied before the second
    // one failed.
    std::fill(p.host.ram.begin(), p.host.ram.end(), 0xEE);
    // Closing the image makes the next transfer open the shortened file again, which the
    // successful transfer at the end shows it can do.
    p.in().image.close();
    // The file keeps 69632 bytes: the first 65536-byte piece is whole, but the second finds only
    // 4096.
    std::filesystem::resize_file(p.dir.path("disc.img"), kTransferPiece + 4096);
    EXPECT_FALSE(p.v2->multi_transfer(p.instance, dest, bytes, true));
    if (dest == kMainDest) EXPECT_EQ(p.host.maps, 1u);
    EXPECT_EQ(p.ram(kMainDest, bytes), std::vector<std::uint8_t>(bytes, 0xEE));
    EXPECT_EQ(p.host.byte_writes, 0u);
    EXPECT_TRUE(p.host.elsewhere.empty());
    EXPECT_EQ(std::memcmp(&p.c(), &before, sizeof before), 0);
    EXPECT_EQ(p.in().transfers, 0u);
    // Unlike a read whose delivery fails, a read that itself fails is not counted.
    EXPECT_EQ(p.in().reads, 0u);
    EXPECT_TRUE(p.host.raised.empty());
    // what the image still holds transfers
    ASSERT_TRUE(p.v2->multi_transfer(p.instance, dest, kTransferPiece, false));
    EXPECT_EQ(p.c().multi_remaining, kSectors * 2048 - kTransferPiece);
  }
}

TEST(GdromCommand, AThrowingWrite8ReachesTheCallerAndTheNextCallWorks) {
  Commanded p;
  ASSERT_TRUE(p.v2->begin_multi(p.instance, 150, 1));
  // The fault hits 16 bytes into a 64-byte transfer. Progress is recorded only after all writes
  // succeed, so the same transfer can simply be repeated.
  p.host.fault_at = 0xA5000010u;
  EXPECT_THROW(p.v2->multi_transfer(p.instance, 0xA5000000u, 64, false), std::runtime_error);
  EXPECT_EQ(p.c().multi_remaining, 2048u);  // nothing advanced
  EXPECT_EQ(p.c().result[2], 0u);
  EXPECT_EQ(p.in().transfers, 0u);
  p.host.fault_at.reset();
  ASSERT_TRUE(p.v2->multi_transfer(p.instance, 0xA5000000u, 64, false));  // the lock was released
  EXPECT_EQ(p.c().multi_remaining, 2048u - 64);
  GDROMMediaInfoV1 m{};
  EXPECT_TRUE(p.v1->get_media_info(p.instance, &m));
}

TEST(GdromCommand, AbortAckAndStats) {
  Commanded p;
  p.v1->set_trace(p.instance, true);
  ASSERT_TRUE(p.v2->begin_multi(p.instance, 150, 2));
  ASSERT_TRUE(p.v2->abort_multi(p.instance));
  EXPECT_EQ(p.host.last_log(), "TRACE MULTI abort");
  EXPECT_EQ(p.c().status, 0u);
  EXPECT_EQ(p.c().multi_remaining, 0u);
  EXPECT_EQ(p.c().result[3], 0u);
  ASSERT_TRUE(p.v2->dma_end_ack(p.instance));
  ASSERT_EQ(p.host.cleared.size(), 1u);
  EXPECT_EQ(p.host.cleared[0], std::make_pair(0u, 0x4000u));
  // The interrupt service is optional: without it the acknowledgement still succeeds and is
  // counted, but nothing is cleared.
  p.host.services.clear_interrupt = nullptr;
  ASSERT_TRUE(p.v2->dma_end_ack(p.instance));
  EXPECT_EQ(p.host.cleared.size(), 1u);
  EXPECT_EQ(p.in().dma_acks, 2u);

  // Planted values that no call here would produce, so the stats must come from the live counters.
  p.in().reads = 11;
  p.in().delegated = 5;
  MLVGDROMStatsV2 s{};
  ASSERT_TRUE(p.v2->get_stats_v2(p.instance, &s));
  EXPECT_EQ(s.struct_size, 128u);
  EXPECT_EQ(s.phase, 3u);
  EXPECT_EQ(s.maps, 1u);
  EXPECT_EQ(s.reads, 11u);
  EXPECT_EQ(s.multi_begins, 1u);
  EXPECT_EQ(s.dma_acks, 2u);
  EXPECT_EQ(s.delegated, 5u);
  EXPECT_FALSE(p.v2->get_stats_v2(p.instance, nullptr));
}

// write8 runs while the transfer is in progress, so a host callback can call back into the plugin.
// The nested call must return false instead of waiting on its own caller, and the outer transfer
// must still complete.
TEST(GdromCommand, ReenteredFromWrite8AnswersFalseAtOnce) {
  Commanded p;
  ASSERT_TRUE(p.v2->begin_multi(p.instance, 150, 1));
  // Statics, because a lambda converted to a plain function pointer cannot capture locals. inner
  // starts as true so that the test also fails if the nested call never happens.
  static Commanded* current = nullptr;
  static bool inner = true;
  current = &p;
  p.host.services.write8 = [](void*, std::uint32_t a, std::uint8_t) {
    // Re-enters on the first of the eight bytes only, hence exactly one counted reentry.
    if (a == 0xA5000000u) {
      MLVGDROMCommandStateV2 s{};
      inner = current->v2->get_command_state(current->instance, &s);
    }
  };
  ASSERT_TRUE(p.v2->multi_transfer(p.instance, 0xA5000000u, 8, false));
  EXPECT_FALSE(inner);
  EXPECT_EQ(p.in().reentries, 1u);
  // p is about to be destroyed, and the static pointer would outlive it.
  current = nullptr;
}

}  // namespace
}  // namespace mlv::gdplug::test
